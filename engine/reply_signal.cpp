/*
 * Keeps all shared state behind one mutex and one condition variable: writers change it under the
 * lock and wake every waiter after releasing it, and WaitBeyond checks its predicate under that
 * lock before it sleeps and on each wake, so a change made before a waiter sleeps is not missed.
 */
#include "engine/reply_signal.h"

namespace kv {

void ReplySignal::Abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
  }
  cv_.notify_all();
}

bool ReplySignal::Aborted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return aborted_;
}

void ReplySignal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = false;
  deviceGone_ = false;
}

void ReplySignal::SetDeviceGone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated call changes nothing and wakes no one.
    if (deviceGone_) {
      return;
    }
    deviceGone_ = true;
  }
  cv_.notify_all();
}

bool ReplySignal::DeviceGone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceGone_;
}

void ReplySignal::Record(std::int32_t code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = code;
    // Answer n is the n-th recorded; a waiter that saw count 4 passes 4 as `after` and wakes for
    // the fifth.
    ++answers_;
  }
  cv_.notify_all();
}

std::uint32_t ReplySignal::AnswerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

AnswerSnapshot ReplySignal::WaitBeyond(std::uint32_t after, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [&] { return answers_ > after || aborted_ || deviceGone_; };
  // Both waits measure on the steady clock, so a change of the wall clock
  // neither shortens nor stretches them.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv_.wait(lock, ready);
  } else {
    cv_.wait_until(lock, deadline, ready);
  }
  AnswerSnapshot snapshot;
  snapshot.count = answers_;
  snapshot.status = status_;
  snapshot.aborted = aborted_;
  return snapshot;
}

}  // namespace kv
