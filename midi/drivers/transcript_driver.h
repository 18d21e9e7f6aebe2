// A driver that writes the transcript of a run on real ports: every SysEx
// message the host hands to the driver ("host") and every one the device
// sends back ("pedal"), one line each in the simulated pedal's transcript
// format (transcript_format.h), so a user whose update fails can send what passed. Placed between
// the ports and the platform's driver; every call goes on to that driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/drivers/forwarding_driver.h"
#include "midi/drivers/midi_driver.h"
#include "midi/drivers/transcript_format.h"

namespace kv::midi {

// The most bytes one device message takes in the transcript: far above the
// protocol's largest message, so only a device that sends a SysEx without
// end reaches it. Its line is cut there, as a message cut short is.
constexpr std::size_t kMaxTranscriptMessageLength = 64 * 1024;

// Where the messages go. Called from the sender's and the driver's threads,
// one whole message at a time, never two at once; the sink makes the line
// (ComposeTranscriptLine) when it likes: one that keeps the run in memory may
// keep the bytes and spare the sender the formatting.
class TranscriptSink {
 public:
  virtual ~TranscriptSink() = default;
  virtual void Write(TranscriptDirection direction, const std::uint8_t* data, std::size_t length) = 0;
};

class TranscriptDriver final : public WrappingDriver {
 public:
  // Into a file written through at once, so that it is whole up to the
  // moment the program ends, however it ends. Null, with `error` set, when
  // `path` cannot be created.
  static std::shared_ptr<MidiDriver> Wrap(std::shared_ptr<MidiDriver> inner, const std::string& path,
                                          std::string& error);
  // Into a sink of the caller's.
  static std::shared_ptr<MidiDriver> Wrap(std::shared_ptr<MidiDriver> inner,
                                          std::shared_ptr<TranscriptSink> sink);
  ~TranscriptDriver() override;
  TranscriptDriver(const TranscriptDriver&) = delete;
  TranscriptDriver& operator=(const TranscriptDriver&) = delete;

  // Written before the message goes on: once the driver has it, its bytes
  // are the driver's until it marks them done.
  MmResult OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;

  // The caller's callback is reached through this driver's own, which
  // writes each message the device sent once its last piece is handed back.
  MmResult InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback, std::uintptr_t instance,
                  std::uint32_t flags) override;
  // Once the inner driver has closed the input, a message it left unfinished
  // is written as cut short.
  MmResult InClose(MidiHandle handle) override;

 private:
  // One open input: the caller's callback and the message its pieces are
  // building, touched only by the driver's callback thread of that input.
  struct Tap {
    TranscriptDriver* self = nullptr;
    MidiInCallback callback = nullptr;
    std::uintptr_t instance = 0;
    std::vector<std::uint8_t> message;
    bool overflowing = false;  // the message outgrew its limit: the rest is skipped
  };

  TranscriptDriver(std::shared_ptr<MidiDriver> inner, std::shared_ptr<TranscriptSink> sink);
  static void RecordInput(MidiHandle handle, std::uint32_t message, std::uintptr_t instance,
                          std::uintptr_t param1, std::uintptr_t param2);
  // Adds one handed-back piece to the tap's message and writes the message
  // when it ends (`cut`: it was cut short there).
  void Collect(Tap& tap, const std::uint8_t* data, std::size_t length, bool cut);
  void Write(TranscriptDirection direction, const std::uint8_t* data, std::size_t length);

  std::mutex sinkMutex_;
  std::shared_ptr<TranscriptSink> sink_;
  std::mutex tapsMutex_;
  std::map<MidiHandle, std::unique_ptr<Tap>> taps_;
};

}  // namespace kv::midi
