// Web MIDI in the browser: the ports the page's MIDI access lists (the
// system's own MIDI stack underneath: the sequencer on Linux, CoreMIDI on
// macOS, the multimedia services on Windows and ChromeOS), as a byte-stream
// driver.
//
// Web MIDI lives on the page's main thread only, and that thread must never
// wait, while every caller of this driver is a thread of its own (the dialog,
// the worker, the timer). So each call that touches Web MIDI is run on the
// main thread while the calling thread waits for it, and what arrives on the
// main thread (a message, a port that went away) is fed to the input there,
// followed by the driver's arrival call, with which the page brings the
// dispatcher's tick forward. The script half lives in the page's midi bridge
// (ui/web/page/midi_bridge.js).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/stream_driver.h"

namespace kv::midi {

class WebMidiDriver final : public StreamDriver {
 public:
  // `arrived` runs on the main thread after each message or departure has
  // been fed to its input; it must not wait. It may be empty.
  explicit WebMidiDriver(std::function<void()> arrived = {}) : arrived_(std::move(arrived)) {}
  WebMidiDriver(const WebMidiDriver&) = delete;
  WebMidiDriver& operator=(const WebMidiDriver&) = delete;

 protected:
  std::vector<ListedPort> ListPorts(bool output) override;
  MmResult OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) override;
  MmResult OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                     std::uintptr_t instance, std::shared_ptr<InputStream>& stream) override;

 private:
  const std::function<void()> arrived_;
};

}  // namespace kv::midi
