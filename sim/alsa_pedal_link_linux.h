// The simulated pedal's two ends on one ALSA rawmidi device (for example
// "hw:0,1"), opened for input and output together: what kv-pedal-sim uses
// instead of a JACK client with --alsa.
#pragma once

#if defined(KV_HAVE_ALSA)

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv::sim {

class AlsaPedalLink {
 public:
  // Null, with `error` set, when the device cannot be opened both ways.
  static std::unique_ptr<AlsaPedalLink> Open(const std::string& device, std::string& error);
  ~AlsaPedalLink();
  AlsaPedalLink(const AlsaPedalLink&) = delete;
  AlsaPedalLink& operator=(const AlsaPedalLink&) = delete;

  // Writes the whole message and waits until the device has taken it; false
  // when the device fails, stalls for seconds, or the link is cancelled.
  // Any thread, one message at a time.
  bool Send(const std::uint8_t* data, std::size_t length);

  // One consumer thread: the next bytes received, in whatever split the
  // kernel gives. Waits for them; false once Cancel was called or the device
  // has gone (then Alive() is false).
  bool Receive(std::vector<std::uint8_t>& bytes);

  // Makes a Receive or Send in progress return, and every later one fail.
  void Cancel();
  bool Alive() const { return alive_.load(); }
  // Bytes the kernel dropped because the input buffer was full.
  std::size_t Overruns() const { return overruns_.load(); }

 private:
  AlsaPedalLink(snd_rawmidi_t* in, snd_rawmidi_t* out, int wakeFd);

  snd_rawmidi_t* in_;
  snd_rawmidi_t* out_;
  int wakeFd_;
  std::mutex sendMutex_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> alive_{true};
  std::atomic<std::size_t> overruns_{0};
};

}  // namespace kv::sim

#endif  // KV_HAVE_ALSA
