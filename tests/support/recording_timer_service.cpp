/*
 * Implements the TimerService test double, with every call taking the one mutex, adding one to
 * that Op's count and appending one text entry to the log. The read-back accessors take the same
 * mutex. SetEvent stores each accepted event's arguments under an id from a counter starting at 1,
 * and KillEvent erases it. FireAll calls the stored callbacks, so the test decides when ticks
 * happen. BeginPeriod and EndPeriod only move a signed balance up and down, so an EndPeriod with
 * no matching BeginPeriod shows as a negative count.
 */
#include "tests/support/recording_timer_service.h"

namespace kv::midi {

RecordingTimerService::RecordingTimerService(TimeCaps caps, bool capsReadable)
    : caps_(caps), capsReadable_(capsReadable) {}

// Callers already hold mutex_, and std::mutex cannot be locked twice, so Record takes no lock.
// Each call adds exactly one log entry, so TotalCalls equals the sum of all Count values.
void RecordingTimerService::Record(Op op, std::string entry) {
  ++counts_[op];
  log_.push_back(std::move(entry));
}

std::uint32_t RecordingTimerService::GetDevCaps(TimeCaps* caps, std::uint32_t capsSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call is logged before its arguments are checked, so failed reads are counted too.
  Record(Op::GetDevCaps, "GetDevCaps(" + std::to_string(capsSize) + ")");
  // Fails for an unreadable service, a null record or any size other than kTimeCapsSize, leaving
  // *caps as it was.
  if (!capsReadable_ || caps == nullptr || capsSize != kTimeCapsSize) {
    return kTimerNoCanDo;
  }
  *caps = caps_;
  return kTimerNoError;
}

std::uint32_t RecordingTimerService::BeginPeriod(std::uint32_t period) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Op::BeginPeriod, "Begin(" + std::to_string(period) + ")");
  ++outstanding_;
  return kTimerNoError;
}

std::uint32_t RecordingTimerService::EndPeriod(std::uint32_t period) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Op::EndPeriod, "End(" + std::to_string(period) + ")");
  // No check against zero, so an unmatched End drives the balance below zero.
  --outstanding_;
  return kTimerNoError;
}

std::uint32_t RecordingTimerService::SetEvent(std::uint32_t periodMs, std::uint32_t resolution,
                                              TimerCallback callback, std::uintptr_t context,
                                              std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A refusal is logged but takes no id, so ids stay consecutive across refusals, and 0 always
  // means refused.
  if (refuse_ || callback == nullptr) {
    Record(Op::SetEvent, "SetEvent(refused)");
    return 0;
  }
  const std::uint32_t id = nextId_++;
  Record(Op::SetEvent, "SetEvent(" + std::to_string(id) + ")");
  events_[id] = EventArgs{periodMs, resolution, callback, context, flags};
  return id;
}

std::uint32_t RecordingTimerService::KillEvent(std::uint32_t timerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Op::KillEvent, "Kill(" + std::to_string(timerId) + ")");
  // An unknown or already-killed id is still logged and counted, then answered with kTimerNoCanDo.
  return events_.erase(timerId) == 1 ? kTimerNoError : kTimerNoCanDo;
}

void RecordingTimerService::RefuseEvents(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

void RecordingTimerService::FireAll() {
  std::map<std::uint32_t, EventArgs> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Callbacks run on a copy made under the lock, with the lock released, so a callback may call
    // KillEvent or SetEvent; an event killed during the loop still gets this round's tick.
    running = events_;
  }
  for (const auto& [id, args] : running) {
    // Ticks go out in ascending id order; only the id and the context are passed, and the other
    // arguments are zero.
    args.callback(id, 0, args.context, 0, 0);
  }
}

int RecordingTimerService::Count(Op op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = counts_.find(op);
  // An op that was never called has no entry and reads as 0.
  return found == counts_.end() ? 0 : found->second;
}

int RecordingTimerService::TotalCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(log_.size());
}

std::vector<std::string> RecordingTimerService::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

int RecordingTimerService::OutstandingRaises() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outstanding_;
}

std::vector<std::uint32_t> RecordingTimerService::RunningEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, args] : events_) {
    ids.push_back(id);
  }
  return ids;
}

std::optional<RecordingTimerService::EventArgs> RecordingTimerService::Event(std::uint32_t timerId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy of the stored arguments, or nullopt once the event is killed or was never set.
  auto found = events_.find(timerId);
  if (found == events_.end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace kv::midi
