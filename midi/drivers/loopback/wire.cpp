/*
 * Carries device bytes to the host through one queue and one delivery thread. The first ToHost
 * starts that thread. It sleeps on changed_ until the front entry is due, then feeds it into the
 * attached input with mutex_ released. mutex_ guards the queue, the attached table, the handler
 * and the flags. inUse_ counts inputs being fed or notified outside the lock, and Detach and
 * WaitIdle wait on changed_ until the relevant entries clear. Each change a waiter may need is
 * followed by notify_all.
 */
#include "midi/drivers/loopback/wire.h"

#include <algorithm>

namespace kv::midi {

namespace {

constexpr std::uint8_t kSysExEnd = 0xF7;

}  // namespace

LoopbackWire::LoopbackWire(std::size_t inputDevices) : attached_(inputDevices, nullptr) {}

void LoopbackWire::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the lock means the loop cannot test it and then miss the wake-up.
    // ToHost then queues nothing more and starts no new thread after the join.
    stopping_ = true;
  }
  changed_.notify_all();
  if (delivery_.joinable()) delivery_.join();
}

void LoopbackWire::SetDeviceHandler(DeviceHandler handler) {
  // Holding a shared_ptr to const lets ToDevice copy the pointer and call it unlocked. A replaced
  // handler stays alive until that call ends.
  auto shared = std::make_shared<const DeviceHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  handler_ = std::move(shared);
}

MmResult LoopbackWire::ToDevice(std::uint32_t outDevice, const std::uint8_t* data, std::size_t length) {
  std::shared_ptr<const DeviceHandler> handler;
  {
    std::lock_guard lock(mutex_);
    if (unplugged_) return kMmNoDriver;
    handler = handler_;
  }
  // The call is made unlocked, so the handler may call ToHost, which takes mutex_, without
  // deadlock.
  if (handler && *handler) (*handler)(outDevice, data, length);
  return kMmNoError;
}

void LoopbackWire::ToHost(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length,
                          std::uint32_t delayMs, bool broken) {
  if (data == nullptr || length == 0) return;
  {
    std::lock_guard lock(mutex_);
    if (unplugged_ || stopping_) return;
    Queued queued;
    queued.inDevice = inDevice;
    queued.bytes.assign(data, data + length);
    // This keeps queue order across all devices. For example, 100 ms queued at time t and then 0
    // ms at t+10 gives the second entry t+100, not t+10.
    queued.due = std::max(Clock::now() + std::chrono::milliseconds(delayMs), lastDue_);
    queued.broken = broken;
    lastDue_ = queued.due;
    queue_.push_back(std::move(queued));
    if (!delivery_.joinable()) delivery_ = std::thread([this] { DeliveryLoop(); });
  }
  changed_.notify_all();
}

bool LoopbackWire::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return queue_.empty() && inUse_.empty(); });
}

MmResult LoopbackWire::Attach(std::uint32_t inDevice, LentBufferInput* input) {
  std::lock_guard lock(mutex_);
  if (unplugged_ || inDevice >= attached_.size()) return kMmBadDeviceId;
  if (attached_[inDevice] != nullptr) return kMmAllocated;  // an input device has one owner
  attached_[inDevice] = input;
  return kMmNoError;
}

void LoopbackWire::Detach(std::uint32_t inDevice, LentBufferInput* input) {
  std::unique_lock lock(mutex_);
  // Only this input is cleared, so a late Detach never removes an input attached afterwards.
  if (inDevice < attached_.size() && attached_[inDevice] == input) attached_[inDevice] = nullptr;
  // Nothing new starts on it now, so even a flood cannot keep this waiting.
  changed_.wait(lock, [this, input] { return inUse_.count(input) == 0; });
}

void LoopbackWire::Unplug() {
  std::vector<LentBufferInput*> told;
  {
    std::lock_guard lock(mutex_);
    if (unplugged_) return;
    unplugged_ = true;
    queue_.clear();
    for (LentBufferInput* input : attached_) {
      if (input == nullptr) continue;
      told.push_back(input);
      // Marking inputs busy before the lock is released makes a concurrent Detach wait until
      // Notify has returned.
      inUse_.insert(input);
    }
  }
  changed_.notify_all();
  for (LentBufferInput* input : told) input->Notify(kMimDeviceGone);
  {
    std::lock_guard lock(mutex_);
    // erase(find) removes one count only, because the delivery thread may hold its own entry for
    // the same input.
    for (LentBufferInput* input : told) inUse_.erase(inUse_.find(input));
  }
  changed_.notify_all();
}

bool LoopbackWire::Unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

void LoopbackWire::DeliveryLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      // No predicate is used, and continue rechecks stopping_ and the queue, which covers spurious
      // wake-ups.
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point due = queue_.front().due;
    if (Clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    DeliverFront(lock);
    // This wakes WaitIdle and Detach, which wait for inUse_ to shrink.
    changed_.notify_all();
  }
}

void LoopbackWire::DeliverFront(std::unique_lock<std::mutex>& lock) {
  Queued front = std::move(queue_.front());
  queue_.pop_front();
  LentBufferInput* input = front.inDevice < attached_.size() ? attached_[front.inDevice] : nullptr;
  if (input == nullptr) return;  // nobody listens: lost, as on a real port
  // The entry is popped and the input marked busy in one locked step, so WaitIdle never sees both
  // empty mid-delivery.
  inUse_.insert(input);
  lock.unlock();
  if (front.broken) {
    std::size_t length = front.bytes.size();
    // ToHost refuses empty bytes, so back() is valid. For example, F0 01 02 F7 feeds F0 01 02, and
    // Break then cuts that open message into an error report.
    if (front.bytes.back() == kSysExEnd) --length;
    input->Feed(front.bytes.data(), length);
    input->Break();
  } else {
    input->Feed(front.bytes.data(), front.bytes.size());
  }
  lock.lock();
  inUse_.erase(inUse_.find(input));
}

}  // namespace kv::midi
