/*
 * RecordingDriver stands in for a MIDI platform driver, keeping all of its state in memory under
 * one mutex. Each driver entry point takes the lock and records its Op through Enter, and a
 * scripted failure is returned before validation or handle and header bookkeeping. Output headers
 * go from prepared, to sent by OutLongMsg, to done (at once, after Sleep calls, or from OutReset
 * or CompletePendingOutput), to unprepared. Input headers are prepared, lent through InAddBuffer
 * to a per-handle queue, and handed back by InReset, InStop, HandBack or HandBackError. Input
 * callbacks always run through Deliver after the lock is released.
 */
#include "tests/support/recording_driver.h"

#include <algorithm>
#include <cstring>

namespace kv::midi {

// Maps each Op to its enumerator spelling, for readable test messages.
const char* RecordingDriver::Name(Op op) {
  switch (op) {
    case Op::OutGetNumDevs:
      return "OutGetNumDevs";
    case Op::OutGetDevCaps:
      return "OutGetDevCaps";
    case Op::OutOpen:
      return "OutOpen";
    case Op::OutClose:
      return "OutClose";
    case Op::OutPrepareHeader:
      return "OutPrepareHeader";
    case Op::OutLongMsg:
      return "OutLongMsg";
    case Op::OutUnprepareHeader:
      return "OutUnprepareHeader";
    case Op::OutReset:
      return "OutReset";
    case Op::InGetNumDevs:
      return "InGetNumDevs";
    case Op::InGetDevCaps:
      return "InGetDevCaps";
    case Op::InOpen:
      return "InOpen";
    case Op::InReset:
      return "InReset";
    case Op::InPrepareHeader:
      return "InPrepareHeader";
    case Op::InAddBuffer:
      return "InAddBuffer";
    case Op::InStart:
      return "InStart";
    case Op::InStop:
      return "InStop";
    case Op::InUnprepareHeader:
      return "InUnprepareHeader";
    case Op::InClose:
      return "InClose";
    case Op::Sleep:
      return "Sleep";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to Op.
  return "?";
}

RecordingDriver::RecordingDriver(std::vector<std::string> outNames, std::vector<std::string> inNames)
    : outNames_(std::move(outNames)), inNames_(std::move(inNames)) {}

// Caller must hold mutex_. The call is recorded even when a failure is scripted. OutGetNumDevs,
// InGetNumDevs and Sleep ignore the returned value, so for them a scripted failure changes nothing
// but the count.
std::optional<MmResult> RecordingDriver::Enter(Op op) {
  calls_.push_back(op);
  auto found = failures_.find(op);
  if (found == failures_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// A second Fail for the same op replaces the earlier result. It stays in force until
// ClearFailures.
void RecordingDriver::Fail(Op op, MmResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[op] = result;
}

void RecordingDriver::ClearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.clear();
}

// Affects only later OutLongMsg calls: already-pending headers keep the sleepsLeft they were
// queued with. Sleep counts them down only while the mode is AfterSleeps.
void RecordingDriver::SetCompletion(Completion completion, int sleeps) {
  std::lock_guard<std::mutex> lock(mutex_);
  completion_ = completion;
  completionSleeps_ = sleeps;
}

// Arms a one-shot hand-back that InStop disarms once it has used it. An empty vector leaves InStop
// handing nothing back.
void RecordingDriver::SetBytesOnStop(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytesOnStop_ = std::move(bytes);
  handBackOnStop_ = true;
}

// --- output ---

std::uint32_t RecordingDriver::OutGetNumDevs() {
  std::lock_guard<std::mutex> lock(mutex_);
  Enter(Op::OutGetNumDevs);
  return static_cast<std::uint32_t>(outNames_.size());
}

// Checks run in order: a null record or wrong size gives kMmInvalidParam before the device range
// is checked. At most sizeof productName bytes are copied, and the terminator is written only if
// room is left. For example, "Out 0" copies 5 bytes and puts '\0' at index 5.
MmResult RecordingDriver::Caps(const std::vector<std::string>& names, std::uint32_t device, MidiCaps* caps,
                               std::uint32_t size, std::uint32_t expectedSize) {
  if (caps == nullptr || size != expectedSize) {
    return kMmInvalidParam;
  }
  if (device >= names.size()) {
    return kMmBadDeviceId;
  }
  const std::string& name = names[device];
  const std::size_t length = std::min(name.size(), sizeof caps->productName);
  std::memcpy(caps->productName, name.data(), length);
  if (length < sizeof caps->productName) {
    caps->productName[length] = '\0';
  }
  return kMmNoError;
}

MmResult RecordingDriver::OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::OutGetDevCaps)) return *failure;
  return Caps(outNames_, device, caps, capsSize, kMidiOutCapsSize);
}

MmResult RecordingDriver::OutOpen(MidiHandle* handle, std::uint32_t device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before Enter, so a test can read the requested device even when OutOpen is scripted
  // to fail.
  lastOutDevice_ = device;
  if (auto failure = Enter(Op::OutOpen)) return *failure;
  if (handle == nullptr) return kMmInvalidParam;
  if (device >= outNames_.size()) return kMmBadDeviceId;
  *handle = nextHandle_++;
  // Output and input handles come from the same counter, so no two open devices share a handle.
  outOpen_.insert(*handle);
  return kMmNoError;
}

MmResult RecordingDriver::OutClose(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::OutClose)) return *failure;
  if (outOpen_.count(handle) == 0) return kMmInvalidHandle;
  // Close is refused while any header sent on this handle is still pending.
  for (const Pending& p : pending_) {
    if (p.handle == handle) return kMidiStillPlaying;
  }
  outOpen_.erase(handle);
  return kMmNoError;
}

MmResult RecordingDriver::OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (header != nullptr) {
    // Snapshot taken before the failure check and validation, so it shows the flags as the caller
    // passed them, before Prepared is added.
    lastOutPrepared_ = SeenHeader{header->data, header->bufferLength, header->flags.load()};
  }
  if (auto failure = Enter(Op::OutPrepareHeader)) return *failure;
  if (outOpen_.count(handle) == 0) return kMmInvalidHandle;
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  // The Prepared flag and outPrepared_ together gate OutLongMsg; only outPrepared_ is checked
  // there.
  header->flags.fetch_or(kMidiHeaderPrepared);
  outPrepared_.insert(header);
  return kMmNoError;
}

MmResult RecordingDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::OutLongMsg)) return *failure;
  if (outOpen_.count(handle) == 0) return kMmInvalidHandle;
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  if (outPrepared_.count(header) == 0) return kMidiUnprepared;
  // Bytes are copied at send time, so SentMessages is unaffected if the caller later reuses the
  // buffer.
  sent_.emplace_back(header->data, header->data + header->bufferLength);
  // Clears a Done left from an earlier send, so a reused header does not look finished.
  header->flags.fetch_and(~kMidiHeaderDone);
  // AfterSleeps with zero sleeps behaves like Immediately.
  if (completion_ == Completion::Immediately ||
      (completion_ == Completion::AfterSleeps && completionSleeps_ == 0)) {
    header->flags.fetch_or(kMidiHeaderDone);
    return kMmNoError;
  }
  // Otherwise the header is queued with its sleep countdown. Under Manually it stays pending until
  // CompletePendingOutput or OutReset.
  header->flags.fetch_or(kMidiHeaderInQueue);
  pending_.push_back(Pending{handle, header, completionSleeps_});
  maxPending_ = std::max(maxPending_, static_cast<int>(pending_.size()));
  // Wakes WaitForPendingOutput.
  pendingChanged_.notify_all();
  return kMmNoError;
}

MmResult RecordingDriver::OutUnprepareHeader(MidiHandle handle, MidiHeader* header,
                                             std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::OutUnprepareHeader)) return *failure;
  if (outOpen_.count(handle) == 0) return kMmInvalidHandle;
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  // A header that is still pending cannot be unprepared.
  for (const Pending& p : pending_) {
    if (p.header == header) return kMidiStillPlaying;
  }
  header->flags.fetch_and(~kMidiHeaderPrepared);
  outPrepared_.erase(header);
  return kMmNoError;
}

MmResult RecordingDriver::OutReset(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::OutReset)) return *failure;
  if (outOpen_.count(handle) == 0) return kMmInvalidHandle;
  // Only this handle's pending headers are completed; those of other handles stay queued.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->handle == handle) {
      it->header->flags.fetch_and(~kMidiHeaderInQueue);
      // Release ordering lets a thread that reads Done with acquire ordering see the writes made
      // before completion.
      it->header->flags.fetch_or(kMidiHeaderDone, std::memory_order_release);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  pendingChanged_.notify_all();
  return kMmNoError;
}

// Does not actually wait. In AfterSleeps mode each call counts down every pending header. Example:
// SetCompletion(AfterSleeps, 2) then one send; the first Sleep leaves 1 and the second reaches 0
// and marks the header done.
void RecordingDriver::Sleep(std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Enter(Op::Sleep);
  sleepArgs_.push_back(milliseconds);
  // In other modes Sleep only records its argument.
  if (completion_ != Completion::AfterSleeps) {
    return;
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (--it->sleepsLeft <= 0) {
      it->header->flags.fetch_and(~kMidiHeaderInQueue);
      it->header->flags.fetch_or(kMidiHeaderDone, std::memory_order_release);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  pendingChanged_.notify_all();
}

bool RecordingDriver::WaitForPendingOutput(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true at once if something is already pending, and false only when the limit passes
  // with the queue still empty.
  return pendingChanged_.wait_for(lock, limit, [this] { return !pending_.empty(); });
}

// Completes the oldest pending header, whichever handle it belongs to and whatever the completion
// mode.
bool RecordingDriver::CompletePendingOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.empty()) {
    return false;
  }
  MidiHeader* header = pending_.front().header;
  pending_.pop_front();
  header->flags.fetch_and(~kMidiHeaderInQueue);
  header->flags.fetch_or(kMidiHeaderDone, std::memory_order_release);
  pendingChanged_.notify_all();
  return true;
}

// --- input ---

std::uint32_t RecordingDriver::InGetNumDevs() {
  std::lock_guard<std::mutex> lock(mutex_);
  Enter(Op::InGetNumDevs);
  return static_cast<std::uint32_t>(inNames_.size());
}

MmResult RecordingDriver::InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InGetDevCaps)) return *failure;
  return Caps(inNames_, device, caps, capsSize, kMidiInCapsSize);
}

MmResult RecordingDriver::InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback,
                                 std::uintptr_t instance, std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // These last-open values are recorded before the failure check and validation, like
  // lastOutDevice_.
  lastInDevice_ = device;
  lastInFlags_ = flags;
  lastInInstance_ = instance;
  if (auto failure = Enter(Op::InOpen)) return *failure;
  // Only function callbacks are accepted; any other flags value gives kMmInvalidParam.
  if (handle == nullptr || callback == nullptr || flags != kCallbackFunction) return kMmInvalidParam;
  if (device >= inNames_.size()) return kMmBadDeviceId;
  *handle = nextHandle_++;
  // A new device starts with no lent buffers. lastInHandle_ is the device that HandBack and Report
  // target.
  inOpen_[*handle] = InDevice{callback, instance, {}};
  lastInHandle_ = *handle;
  return kMmNoError;
}

// Caller must hold mutex_. Only InQueue is cleared; each caller decides whether to set Done, which
// lets HandBack play a driver that leaves it unset.
MidiHeader* RecordingDriver::TakeLent(InDevice& device) {
  if (device.lent.empty()) {
    return nullptr;
  }
  MidiHeader* header = device.lent.front();
  device.lent.pop_front();
  header->flags.fetch_and(~kMidiHeaderInQueue);
  return header;
}

// Callback and instance are copied under the lock and the callback runs unlocked, so it can call
// back into the driver (for example InAddBuffer) without deadlocking on the non-recursive mutex. A
// closed handle gets nothing. The second parameter is always 0.
void RecordingDriver::Deliver(MidiHandle handle, std::uint32_t message, std::uintptr_t param1) {
  MidiInCallback callback = nullptr;
  std::uintptr_t instance = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = inOpen_.find(handle);
    if (found == inOpen_.end()) return;
    callback = found->second.callback;
    instance = found->second.instance;
  }
  callback(handle, message, instance, param1, 0);
}

MmResult RecordingDriver::InReset(MidiHandle handle) {
  std::vector<MidiHeader*> handedBack;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto failure = Enter(Op::InReset)) return *failure;
    auto found = inOpen_.find(handle);
    if (found == inOpen_.end()) return kMmInvalidHandle;
    // Every lent buffer comes back empty and done, oldest first.
    while (MidiHeader* header = TakeLent(found->second)) {
      header->bytesRecorded = 0;
      header->flags.fetch_or(kMidiHeaderDone);
      handedBack.push_back(header);
    }
  }
  // Delivered after the lock is released, one callback per buffer, in lent order.
  for (MidiHeader* header : handedBack) {
    Deliver(handle, kMimLongData, reinterpret_cast<std::uintptr_t>(header));
  }
  return kMmNoError;
}

MmResult RecordingDriver::InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InPrepareHeader)) return *failure;
  if (inOpen_.count(handle) == 0) return kMmInvalidHandle;
  // Input preparation also rejects a header with no data buffer.
  if (header == nullptr || headerSize != kMidiHeaderSize || header->data == nullptr) return kMmInvalidParam;
  header->flags.fetch_or(kMidiHeaderPrepared);
  inPrepared_.insert(header);
  return kMmNoError;
}

MmResult RecordingDriver::InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InAddBuffer)) return *failure;
  auto found = inOpen_.find(handle);
  if (found == inOpen_.end()) return kMmInvalidHandle;
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  if (inPrepared_.count(header) == 0) return kMidiUnprepared;
  // Adding a header already lent to this device is refused. Queues of other devices are not
  // searched.
  if (std::find(found->second.lent.begin(), found->second.lent.end(), header) != found->second.lent.end()) {
    return kMidiStillPlaying;
  }
  // Resets the header for a fresh lending: not done, queued, nothing recorded.
  header->flags.fetch_and(~kMidiHeaderDone);
  header->flags.fetch_or(kMidiHeaderInQueue);
  header->bytesRecorded = 0;
  found->second.lent.push_back(header);
  return kMmNoError;
}

MmResult RecordingDriver::InStart(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InStart)) return *failure;
  // Only checks the handle; input arrives solely through the test's HandBack, HandBackError and
  // Report calls.
  return inOpen_.count(handle) != 0 ? kMmNoError : kMmInvalidHandle;
}

MmResult RecordingDriver::InStop(MidiHandle handle) {
  MidiHeader* partly = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto failure = Enter(Op::InStop)) return *failure;
    auto found = inOpen_.find(handle);
    if (found == inOpen_.end()) return kMmInvalidHandle;
    // Fires only when armed with bytes and a buffer is lent. With no buffer lent it stays armed
    // for a later InStop.
    if (handBackOnStop_ && !bytesOnStop_.empty() && !found->second.lent.empty()) {
      partly = TakeLent(found->second);
      // Truncated to the buffer: 5 armed bytes into a 3-byte buffer copy and record 3.
      const std::size_t n = std::min<std::size_t>(bytesOnStop_.size(), partly->bufferLength);
      std::memcpy(partly->data, bytesOnStop_.data(), n);
      partly->bytesRecorded = static_cast<std::uint32_t>(n);
      partly->flags.fetch_or(kMidiHeaderDone);
      handBackOnStop_ = false;
    }
  }
  if (partly != nullptr) {
    Deliver(handle, kMimLongData, reinterpret_cast<std::uintptr_t>(partly));
  }
  return kMmNoError;
}

MmResult RecordingDriver::InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InUnprepareHeader)) return *failure;
  auto found = inOpen_.find(handle);
  if (found == inOpen_.end()) return kMmInvalidHandle;
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  const auto& lent = found->second.lent;
  // A buffer still lent cannot be unprepared.
  if (std::find(lent.begin(), lent.end(), header) != lent.end()) return kMidiStillPlaying;
  header->flags.fetch_and(~kMidiHeaderPrepared);
  inPrepared_.erase(header);
  return kMmNoError;
}

MmResult RecordingDriver::InClose(MidiHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = Enter(Op::InClose)) return *failure;
  auto found = inOpen_.find(handle);
  if (found == inOpen_.end()) return kMmInvalidHandle;
  // Close is refused while any buffer is lent. A test must hand them back (InReset, InStop,
  // HandBack) first.
  if (!found->second.lent.empty()) return kMidiStillPlaying;
  inOpen_.erase(found);
  return kMmNoError;
}

bool RecordingDriver::HandBack(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> recorded,
                               bool done) {
  return HandBackAs(kMimLongData, bytes, recorded, done);
}

bool RecordingDriver::HandBackError(const std::vector<std::uint8_t>& bytes) {
  return HandBackAs(kMimLongError, bytes, std::nullopt, true);
}

// Works only on the device from the last successful InOpen, and returns false if it is closed or
// has nothing lent.
bool RecordingDriver::HandBackAs(std::uint32_t message, const std::vector<std::uint8_t>& bytes,
                                 std::optional<std::uint32_t> recorded, bool done) {
  MidiHandle handle = 0;
  MidiHeader* header = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = inOpen_.find(lastInHandle_);
    if (found == inOpen_.end()) return false;
    handle = found->first;
    header = TakeLent(found->second);
    if (header == nullptr) return false;
    // Copies at most bufferLength bytes. An explicit `recorded` is reported as given, even if it
    // exceeds what was copied.
    const std::size_t n = std::min<std::size_t>(bytes.size(), header->bufferLength);
    // With nothing to copy the buffer is left untouched.
    if (n > 0) std::memcpy(header->data, bytes.data(), n);
    header->bytesRecorded = recorded ? *recorded : static_cast<std::uint32_t>(n);
    // When `done` is false the header comes back with neither InQueue nor Done set.
    if (done) header->flags.fetch_or(kMidiHeaderDone, std::memory_order_release);
  }
  Deliver(handle, message, reinterpret_cast<std::uintptr_t>(header));
  return true;
}

// param2 is not passed on; Deliver always sends 0 as the second parameter.
bool RecordingDriver::Report(std::uint32_t message, std::uintptr_t param1, std::uintptr_t /*param2*/) {
  MidiHandle handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inOpen_.count(lastInHandle_) == 0) return false;
    handle = lastInHandle_;
  }
  Deliver(handle, message, param1);
  return true;
}

// --- observing ---

int RecordingDriver::Count(Op op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), op));
}

int RecordingDriver::TotalCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(calls_.size());
}

std::vector<RecordingDriver::Op> RecordingDriver::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Only the call log and sleep arguments are cleared. Sent messages, scripted failures and device
// state are kept.
void RecordingDriver::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  sleepArgs_.clear();
}

std::vector<std::vector<std::uint8_t>> RecordingDriver::SentMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<std::uint32_t> RecordingDriver::SleepArguments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleepArgs_;
}

// Searches devices in ascending handle order and returns the oldest lent buffer of the first
// device that has one.
MidiHeader* RecordingDriver::LentHeader() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [handle, device] : inOpen_) {
    if (!device.lent.empty()) return device.lent.front();
  }
  return nullptr;
}

// Counts pending headers across all output handles.
int RecordingDriver::PendingOutput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pending_.size());
}

int RecordingDriver::OpenOutDevices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(outOpen_.size());
}

int RecordingDriver::OpenInDevices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(inOpen_.size());
}

int RecordingDriver::PreparedOutHeaders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(outPrepared_.size());
}

int RecordingDriver::PreparedInHeaders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(inPrepared_.size());
}

}  // namespace kv::midi
