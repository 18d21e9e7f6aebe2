// In-process virtual MIDI devices. What the host sends on an output device
// goes to a device-side handler; what the device side sends to the host
// comes back through the lent input buffer and the input callback, on the
// link's own thread, exactly as a platform driver would hand it back. The
// demo and the end-to-end tests attach a simulated pedal here.
//
// It is a byte-stream driver like the Linux ones: the device lists, handles,
// header rules and lent input buffers are the same shared parts
// (stream_driver.h, lent_buffer_input.h), so what the ports get away with
// here they would get away with on a real port too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/loopback/wire.h"
#include "midi/drivers/stream_driver.h"

namespace kv::midi {

class LoopbackDriver final : public StreamDriver {
 public:
  // Sees every message the host sends, on the sender's thread, before the
  // message's header is marked done. Several ports sending at once may call
  // it from several threads at once. It may call SendToHost.
  using DeviceHandler = LoopbackWire::DeviceHandler;

  // Devices named as given; a name given twice in one list is numbered as
  // two identical products are (" (2)").
  LoopbackDriver(std::vector<std::string> outNames, std::vector<std::string> inNames);
  // One output and one input device with the same name.
  explicit LoopbackDriver(const std::string& name) : LoopbackDriver({name}, {name}) {}
  // Stops the link's thread, then closes every device still open.
  ~LoopbackDriver() override;
  LoopbackDriver(const LoopbackDriver&) = delete;
  LoopbackDriver& operator=(const LoopbackDriver&) = delete;

  // Replaces the handler; a send in progress finishes with the one it had.
  void SetDeviceHandler(DeviceHandler handler);

  // Queues bytes from the device side for input device `inDevice`, to be
  // read by the host after `delayMs` and never before anything queued
  // earlier. They are read as a real port's bytes are: a SysEx message
  // longer than the lent buffer arrives in buffer-sized pieces; bytes that
  // find no buffer lent (input not started, or the buffer not re-armed) are
  // lost; channel and system messages are not kept.
  void SendToHost(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length,
                  std::uint32_t delayMs = 0);
  void SendToHost(std::uint32_t inDevice, const std::vector<std::uint8_t>& bytes, std::uint32_t delayMs = 0) {
    SendToHost(inDevice, bytes.data(), bytes.size(), delayMs);
  }

  // --- The simulator's fault interface ---
  // What goes wrong on a real link, done on purpose (a broken message, a
  // pulled cable), and the point a test waits for before it looks. No
  // platform driver has these and the ports never call them; a simulated
  // pedal or a test drives them from the device side.

  // Queues bytes that arrive broken (a SysEx cut short on the way: its
  // final 0xF7 never arrives and the link reports the gap): in their turn
  // what they put in the lent buffer is handed back as an error report
  // (kMimLongError) instead of a message.
  void SendBrokenToHost(std::uint32_t inDevice, const std::vector<std::uint8_t>& bytes,
                        std::uint32_t delayMs = 0);

  // Waits (bounded) until everything queued by SendToHost has been handed
  // back or dropped and no callback of that runs. False on time-out.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The devices vanish, as when the cable is pulled: a new count lists none,
  // opens and sends fail (kMmNoDriver), queued and later input is lost; every
  // open input gets kMimDeviceGone. Handles already open can still be
  // stopped, reset and closed.
  void Unplug();

 protected:
  std::vector<ListedPort> ListPorts(bool output) override;
  MmResult OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) override;
  MmResult OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                     std::uintptr_t instance, std::shared_ptr<InputStream>& stream) override;

 private:
  const std::vector<std::string> outNames_;
  const std::vector<std::string> inNames_;
  // Shared with the open streams, which may outlive this part of the driver
  // while the base closes them.
  const std::shared_ptr<LoopbackWire> wire_;
};

}  // namespace kv::midi
