// The in-process link between the host's ports and a device side: what the
// host sends goes to the device side's handler at once, on the sender's
// thread; what the device side sends waits its delay in one queue and is fed,
// on the link's own thread, into the LentBufferInput of the input open on its
// device, as a service's reader thread feeds a real port's bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "midi/drivers/lent_buffer_input.h"
#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class LoopbackWire {
 public:
  using DeviceHandler =
      std::function<void(std::uint32_t outDevice, const std::uint8_t* data, std::size_t length)>;

  // Starts the link's thread for `inputDevices` input devices.
  explicit LoopbackWire(std::size_t inputDevices);
  ~LoopbackWire() { Stop(); }
  LoopbackWire(const LoopbackWire&) = delete;
  LoopbackWire& operator=(const LoopbackWire&) = delete;

  // --- host to device ---
  // Replaces the handler; a send in progress finishes with the one it had.
  void SetDeviceHandler(DeviceHandler handler);
  // Hands one whole message to the handler: kMmNoDriver once unplugged.
  MmResult ToDevice(std::uint32_t outDevice, const std::uint8_t* data, std::size_t length);

  // --- device to host ---
  // Queues bytes for `inDevice`, fed after `delayMs` and never before what
  // was queued earlier. Broken bytes lose a final 0xF7 on the way and the
  // link then reports the gap, so what they put in a buffer goes back as an
  // error report.
  void ToHost(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length, std::uint32_t delayMs,
              bool broken);
  // Waits (bounded) until the queue is empty and nothing is being fed or
  // told. False on time-out.
  bool WaitIdle(std::chrono::milliseconds limit);

  // The input open on `inDevice` from now on, until Detach: kMmBadDeviceId
  // for no such device or once unplugged, kMmAllocated when one is open.
  MmResult Attach(std::uint32_t inDevice, LentBufferInput* input);
  // Takes `input` off its device; once this returns, the link feeds and
  // tells it nothing more. Not from inside one of its callbacks.
  void Detach(std::uint32_t inDevice, LentBufferInput* input);

  // The cable is pulled: sends fail, queued and later bytes are lost, and
  // every attached input is told kMimDeviceGone, once, before this returns.
  void Unplug();
  // Whether Unplug has been called. Any thread.
  bool Unplugged() const;

  // Ends the link's thread once a delivery in progress has finished; what
  // is queued then or later is never fed.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Queued {
    std::uint32_t inDevice = 0;
    std::vector<std::uint8_t> bytes;
    Clock::time_point due;
    bool broken = false;
  };

  void DeliveryLoop();
  // Feeds the front of the queue, due now, to its input (or drops it) with
  // the lock released.
  void DeliverFront(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool unplugged_ = false;
  bool stopping_ = false;
  std::shared_ptr<const DeviceHandler> handler_;
  std::vector<LentBufferInput*> attached_;  // per input device; null: none open
  // Inputs some thread feeds or tells now, with the lock released; Detach
  // waits until its own is not among them.
  std::multiset<LentBufferInput*> inUse_;
  std::deque<Queued> queue_;
  Clock::time_point lastDue_{};
  std::thread delivery_;
};

}  // namespace kv::midi
