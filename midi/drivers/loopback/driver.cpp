#include "midi/drivers/loopback/driver.h"

#include <algorithm>
#include <cstring>

#include "midi/drivers/header_rules.h"
#include "midi/drivers/product_names.h"

namespace kv::midi {

LoopbackDriver::LoopbackDriver(std::vector<std::string> outNames, std::vector<std::string> inNames)
    : outNames_(std::move(outNames)), inNames_(std::move(inNames)), inOwners_(inNames_.size(), 0) {}

LoopbackDriver::~LoopbackDriver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (delivery_.joinable()) {
    delivery_.join();
  }
}

void LoopbackDriver::SetDeviceHandler(DeviceHandler handler) {
  auto shared = std::make_shared<const DeviceHandler>(std::move(handler));
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(shared);
}

void LoopbackDriver::Unplug() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (unplugged_) return;
  unplugged_ = true;
  queue_.clear();
  changed_.notify_all();
  // Every open input is told once, as a platform driver tells it.
  std::vector<MidiHandle> open;
  for (const MidiHandle owner : inOwners_) {
    if (owner != 0) open.push_back(owner);
  }
  for (const MidiHandle handle : open) {
    WaitForCallbacks(lock);
    const std::shared_ptr<InPort> port = ins_.Find(handle);
    if (!port) continue;  // closed meanwhile
    RunCallbacks(lock, *port, {Call{handle, kMimDeviceGone, 0, 0}});
  }
  lock.unlock();
  changed_.notify_all();
}

MmResult LoopbackDriver::GetCaps(const std::vector<std::string>& names, std::uint32_t device, MidiCaps* caps,
                                 std::uint32_t size, std::uint32_t expected) {
  if (caps == nullptr || size != expected) {
    return kMmInvalidParam;
  }
  if (device >= names.size()) {
    return kMmBadDeviceId;
  }
  FillCaps(caps, names[device]);
  return kMmNoError;
}

void LoopbackDriver::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// --- output ---

std::uint32_t LoopbackDriver::OutGetNumDevs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unplugged_ ? 0 : static_cast<std::uint32_t>(outNames_.size());
}

MmResult LoopbackDriver::OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_) return kMmBadDeviceId;
  return GetCaps(outNames_, device, caps, capsSize, kMidiOutCapsSize);
}

MmResult LoopbackDriver::OutOpen(MidiHandle* handle, std::uint32_t device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == nullptr) return kMmInvalidParam;
  // The all-ones number (a mapper on some platforms) names no device here.
  if (unplugged_ || device >= outNames_.size()) return kMmBadDeviceId;
  *handle = outs_.Add(std::make_shared<OutPort>(OutPort{device}));
  return kMmNoError;
}

MmResult LoopbackDriver::OutClose(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return outs_.Remove(handle) ? kMmNoError : kMmInvalidHandle;
}

MmResult LoopbackDriver::OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!outs_.Find(handle)) return kMmInvalidHandle;
  return PrepareHeader(header, headerSize);
}

MmResult LoopbackDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::uint32_t device = 0;
  std::shared_ptr<const DeviceHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<OutPort> port = outs_.Find(handle);
    if (!port) return kMmInvalidHandle;
    if (const MmResult checked = QueueHeader(header, headerSize); checked != kMmNoError) {
      return checked;
    }
    if (unplugged_) {
      EndOutputMessage(header, false);
      return kMmNoDriver;
    }
    device = port->device;
    handler = handler_;
  }
  if (handler && *handler) {
    (*handler)(device, header->data, header->bufferLength);
  }
  // Delivered: done before OutLongMsg returns, so a sender's first test of
  // the flag finds it set and never sleeps.
  EndOutputMessage(header, true);
  return kMmNoError;
}

MmResult LoopbackDriver::OutUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!outs_.Find(handle)) return kMmInvalidHandle;
  return UnprepareHeader(header, headerSize);
}

MmResult LoopbackDriver::OutReset(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return outs_.Find(handle) ? kMmNoError : kMmInvalidHandle;
}

// --- input ---

std::uint32_t LoopbackDriver::InGetNumDevs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unplugged_ ? 0 : static_cast<std::uint32_t>(inNames_.size());
}

MmResult LoopbackDriver::InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_) return kMmBadDeviceId;
  return GetCaps(inNames_, device, caps, capsSize, kMidiInCapsSize);
}

MmResult LoopbackDriver::InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback,
                                std::uintptr_t instance, std::uint32_t flags) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (handle == nullptr || callback == nullptr || flags != kCallbackFunction) return kMmInvalidParam;
  if (unplugged_ || device >= inNames_.size()) return kMmBadDeviceId;
  WaitForCallbacks(lock);
  if (inOwners_[device] != 0) return kMmAllocated;  // an input device has one owner
  auto port = std::make_shared<InPort>();
  port->device = device;
  port->callback = callback;
  port->instance = instance;
  const MidiHandle opened = ins_.Add(port);
  inOwners_[device] = opened;
  *handle = opened;
  RunCallbacks(lock, *port, {Call{opened, kMimOpen, 0, 0}});
  return kMmNoError;
}

MmResult LoopbackDriver::InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ins_.Find(handle)) return kMmInvalidHandle;
  return PrepareHeader(header, headerSize);
}

MmResult LoopbackDriver::InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<InPort> port = ins_.Find(handle);
  if (!port) return kMmInvalidHandle;
  if (const MmResult queued = QueueHeader(header, headerSize); queued != kMmNoError) return queued;
  header->bytesRecorded = 0;
  port->lent.push_back(header);
  return kMmNoError;
}

MmResult LoopbackDriver::InStart(MidiHandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<InPort> port = ins_.Find(handle);
    if (!port) return kMmInvalidHandle;
    port->started = true;
    port->startTime = Clock::now();
  }
  changed_.notify_all();
  return kMmNoError;
}

MmResult LoopbackDriver::InStop(MidiHandle handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::shared_ptr<InPort> port = ins_.Find(handle);
  if (!port) return kMmInvalidHandle;
  // A piece goes into the buffer whole, within one delivery, so once any
  // delivery in progress has finished no buffer is partly filled.
  WaitForCallbacks(lock);
  port->started = false;
  return kMmNoError;
}

MmResult LoopbackDriver::InReset(MidiHandle handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::shared_ptr<InPort> found = ins_.Find(handle);
  if (!found) return kMmInvalidHandle;
  WaitForCallbacks(lock);
  InPort& port = *found;
  port.started = false;
  std::vector<Call> calls;
  while (!port.lent.empty()) {
    MidiHeader* header = port.lent.front();
    port.lent.pop_front();
    header->bytesRecorded = 0;
    EndInputBuffer(header);
    calls.push_back(Call{handle, kMimLongData, reinterpret_cast<std::uintptr_t>(header), 0});
  }
  RunCallbacks(lock, port, calls);
  return kMmNoError;
}

MmResult LoopbackDriver::InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ins_.Find(handle)) return kMmInvalidHandle;
  return UnprepareHeader(header, headerSize);
}

MmResult LoopbackDriver::InClose(MidiHandle handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::shared_ptr<InPort> closing = ins_.Find(handle);
  if (!closing) return kMmInvalidHandle;
  WaitForCallbacks(lock);
  if (ins_.Find(handle) != closing) return kMmInvalidHandle;  // closed meanwhile
  if (!closing->lent.empty()) return kMidiStillPlaying;       // reset first
  RunCallbacks(lock, *closing, {Call{handle, kMimClose, 0, 0}});
  ins_.Remove(handle);
  inOwners_[closing->device] = 0;
  return kMmNoError;
}

// --- device to host ---

void LoopbackDriver::SendToHost(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length,
                                std::uint32_t delayMs) {
  Enqueue(inDevice, data, length, delayMs, false);
}

void LoopbackDriver::SendBrokenToHost(std::uint32_t inDevice, const std::vector<std::uint8_t>& bytes,
                                      std::uint32_t delayMs) {
  Enqueue(inDevice, bytes.data(), bytes.size(), delayMs, true);
}

void LoopbackDriver::Enqueue(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length,
                             std::uint32_t delayMs, bool broken) {
  if (data == nullptr || length == 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_ || stopping_) {
      return;
    }
    Queued queued;
    queued.inDevice = inDevice;
    queued.bytes.assign(data, data + length);
    queued.due = std::max(Clock::now() + std::chrono::milliseconds(delayMs), lastDue_);
    lastDue_ = queued.due;
    queued.broken = broken;
    queue_.push_back(std::move(queued));
    if (!delivery_.joinable()) {
      delivery_ = std::thread([this] { DeliveryLoop(); });
    }
  }
  changed_.notify_all();
}

bool LoopbackDriver::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return queue_.empty() && callbacksRunning_ == 0; });
}

void LoopbackDriver::DeliveryLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point due = queue_.front().due;
    if (Clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    // A reset on another thread is handing back, or a stop or close waits
    // for the callbacks to end: under a flood, deliveries one after another
    // would otherwise keep that wait from ever seeing none running.
    if (callbacksRunning_ != 0 || callbackWaiters_ != 0) {
      changed_.wait(lock);
      continue;
    }
    DeliverFront(lock);
    changed_.notify_all();
  }
}

std::shared_ptr<LoopbackDriver::InPort> LoopbackDriver::FindStartedInput(std::uint32_t device,
                                                                         MidiHandle* handle) {
  if (device >= inOwners_.size() || inOwners_[device] == 0) return nullptr;
  std::shared_ptr<InPort> port = ins_.Find(inOwners_[device]);
  if (!port || !port->started) return nullptr;
  *handle = inOwners_[device];
  return port;
}

bool LoopbackDriver::DeliverFront(std::unique_lock<std::mutex>& lock) {
  Queued& front = queue_.front();
  MidiHandle handle = 0;
  const std::shared_ptr<InPort> port = FindStartedInput(front.inDevice, &handle);
  if (port == nullptr) {
    queue_.pop_front();  // nobody listens: lost, as on a real port
    return false;
  }
  const std::uint32_t stamp = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - port->startTime).count());
  const std::uint8_t status = front.bytes[front.offset];
  if (!front.broken && front.offset == 0 && status >= 0x80 && status != 0xF0 && status != 0xF7) {
    // Not SysEx: reported as a short message, never through the buffer.
    std::uintptr_t packed = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, front.bytes.size()); ++i) {
      packed |= static_cast<std::uintptr_t>(front.bytes[i]) << (8 * i);
    }
    queue_.pop_front();
    RunCallbacks(lock, *port, {Call{handle, kMimData, packed, stamp}});
    return true;
  }
  if (port->lent.empty()) {
    queue_.pop_front();  // no buffer to go to: lost, as on a real port
    return false;
  }
  MidiHeader* header = port->lent.front();
  port->lent.pop_front();
  const std::size_t piece = std::min<std::size_t>(front.bytes.size() - front.offset, header->bufferLength);
  const std::uint32_t report = front.broken ? kMimLongError : kMimLongData;
  std::memcpy(header->data, front.bytes.data() + front.offset, piece);
  header->bytesRecorded = static_cast<std::uint32_t>(piece);
  EndInputBuffer(header);
  front.offset += piece;
  if (front.offset == front.bytes.size()) {
    queue_.pop_front();
  }
  RunCallbacks(lock, *port, {Call{handle, report, reinterpret_cast<std::uintptr_t>(header), stamp}});
  return true;
}

void LoopbackDriver::WaitForCallbacks(std::unique_lock<std::mutex>& lock) {
  if (callbacksRunning_ != 0 && callbackThread_ == std::this_thread::get_id()) {
    return;  // called from inside a callback: waiting would never end
  }
  ++callbackWaiters_;
  changed_.wait(lock, [this] { return callbacksRunning_ == 0; });
  --callbackWaiters_;
  changed_.notify_all();  // deliveries may go on once the caller lets go of the lock
}

void LoopbackDriver::RunCallbacks(std::unique_lock<std::mutex>& lock, const InPort& port,
                                  const std::vector<Call>& calls) {
  // Callers have waited for earlier callbacks, with the lock held since.
  if (calls.empty()) {
    return;
  }
  const MidiInCallback callback = port.callback;
  const std::uintptr_t instance = port.instance;
  ++callbacksRunning_;
  callbackThread_ = std::this_thread::get_id();
  lock.unlock();
  for (const Call& call : calls) {
    callback(call.handle, call.message, instance, call.param1, call.param2);
  }
  lock.lock();
  if (--callbacksRunning_ == 0) {
    callbackThread_ = std::thread::id();
  }
  changed_.notify_all();
}

}  // namespace kv::midi
