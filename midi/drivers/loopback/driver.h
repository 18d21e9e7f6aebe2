// In-process virtual MIDI devices. What the host sends on an output device
// goes to a device-side handler; what the device side sends to the host comes
// back through the lent input buffer and the input callback, on the driver's
// own delivery thread, exactly as a platform driver would hand it back. The
// demo and the end-to-end tests attach a simulated pedal here.
//
// Handles, headers and capability records follow the same shared
// rules as the platform drivers (handle_table.h, header_rules.h,
// product_names.h), so what the ports get away with here they would get away
// with on a real port too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/drivers/handle_table.h"
#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class LoopbackDriver : public MidiDriver {
 public:
  // Sees every message the host sends, on the sender's thread, before the
  // message's header is marked done. Several ports sending at once may call
  // it from several threads at once. It may call SendToHost.
  using DeviceHandler =
      std::function<void(std::uint32_t outDevice, const std::uint8_t* data, std::size_t length)>;

  LoopbackDriver(std::vector<std::string> outNames, std::vector<std::string> inNames);
  // One output and one input device with the same name.
  explicit LoopbackDriver(const std::string& name) : LoopbackDriver({name}, {name}) {}
  ~LoopbackDriver() override;
  LoopbackDriver(const LoopbackDriver&) = delete;
  LoopbackDriver& operator=(const LoopbackDriver&) = delete;

  void SetDeviceHandler(DeviceHandler handler);

  // Queues bytes from the device side for input device `inDevice`, to be
  // handed to the host after `delayMs` and never before anything queued
  // earlier. A SysEx message longer than the lent buffer arrives in
  // buffer-sized pieces; bytes that find no buffer lent (input not started,
  // or the buffer not re-armed) are lost, as on a real port. Bytes starting
  // with a status byte other than 0xF0 or 0xF7 (a channel or system message)
  // arrive as a short-message report.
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

  // Queues bytes that arrive broken (a SysEx cut short on the way): in
  // their turn they fill the lent buffer and it is handed back as an error
  // report (kMimLongError) instead of a message.
  void SendBrokenToHost(std::uint32_t inDevice, const std::vector<std::uint8_t>& bytes,
                        std::uint32_t delayMs = 0);

  // Waits (bounded) until everything queued by SendToHost has been handed
  // back or dropped and no callback runs. False on time-out.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The devices vanish, as when the cable is pulled: they are no longer
  // counted or described, opens and sends fail, queued and later input is
  // lost; every open input gets kMimDeviceGone. Handles already open can
  // still be stopped, reset and closed.
  void Unplug();

  // --- MidiDriver ---
  std::uint32_t OutGetNumDevs() override;
  MmResult OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override;
  MmResult OutOpen(MidiHandle* handle, std::uint32_t device) override;
  MmResult OutClose(MidiHandle handle) override;
  MmResult OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult OutUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  // A message is done before OutLongMsg returns, so nothing is ever pending.
  MmResult OutReset(MidiHandle handle) override;

  std::uint32_t InGetNumDevs() override;
  MmResult InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override;
  MmResult InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback, std::uintptr_t instance,
                  std::uint32_t flags) override;
  MmResult InReset(MidiHandle handle) override;
  MmResult InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult InStart(MidiHandle handle) override;
  MmResult InStop(MidiHandle handle) override;
  MmResult InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult InClose(MidiHandle handle) override;

  void Sleep(std::uint32_t milliseconds) override;

 private:
  using Clock = std::chrono::steady_clock;

  struct OutPort {
    std::uint32_t device = 0;
  };
  struct InPort {
    std::uint32_t device = 0;
    MidiInCallback callback = nullptr;
    std::uintptr_t instance = 0;
    bool started = false;
    Clock::time_point startTime;
    std::deque<MidiHeader*> lent;
  };
  struct Queued {
    std::uint32_t inDevice = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    Clock::time_point due;
    bool broken = false;
  };
  struct Call {
    MidiHandle handle;
    std::uint32_t message;
    std::uintptr_t param1;
    std::uintptr_t param2;
  };

  void Enqueue(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length, std::uint32_t delayMs,
               bool broken);
  void DeliveryLoop();
  // Delivers the front of the queue, if it can go now. Called with the lock.
  bool DeliverFront(std::unique_lock<std::mutex>& lock);
  // Runs callbacks of `port` with the lock released, one callback at a time
  // across the driver.
  void RunCallbacks(std::unique_lock<std::mutex>& lock, const InPort& port, const std::vector<Call>& calls);
  // Waits until no callback runs, unless the caller is inside one.
  void WaitForCallbacks(std::unique_lock<std::mutex>& lock);
  std::shared_ptr<InPort> FindStartedInput(std::uint32_t device, MidiHandle* handle);
  static MmResult GetCaps(const std::vector<std::string>& names, std::uint32_t device, MidiCaps* caps,
                          std::uint32_t size, std::uint32_t expected);

  const std::vector<std::string> outNames_;
  const std::vector<std::string> inNames_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool unplugged_ = false;
  bool stopping_ = false;
  // Entered and looked up with mutex_ held, so a handle's port and the
  // driver's queue change together; a port's fields are guarded by mutex_.
  HandleTable<OutPort> outs_;
  HandleTable<InPort> ins_;
  std::vector<MidiHandle> inOwners_;  // per input device: the handle open on it, or 0
  std::deque<Queued> queue_;
  Clock::time_point lastDue_{};
  int callbacksRunning_ = 0;
  // Threads waiting for the callbacks to end; no new delivery starts meanwhile.
  int callbackWaiters_ = 0;
  std::thread::id callbackThread_;
  std::shared_ptr<const DeviceHandler> handler_;
  std::thread delivery_;
};

}  // namespace kv::midi
