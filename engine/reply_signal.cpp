#include "engine/reply_signal.h"

namespace kv {

void ReplySignal::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    // The closing dialog stores the abort code before it sets the event; an
    // answer recorded after it must not hide it from the worker.
    if (status.load() == pedal_status::kAbort) {
      aborted_ = true;
    }
  }
  cv_.notify_all();
}

void ReplySignal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
  aborted_ = false;
  deviceGone_ = false;
}

void ReplySignal::SetDeviceGone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceGone_) {
      return;
    }
    deviceGone_ = true;
  }
  cv_.notify_all();
}

bool ReplySignal::DeviceGone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceGone_;
}

bool ReplySignal::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for measures on the steady clock, so a change of the wall clock
  // neither shortens nor stretches the wait.
  cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_ || deviceGone_; });
  if (!signalled_) {
    return false;
  }
  signalled_ = false;  // auto-reset: one signal answers one wait
  return true;
}

bool ReplySignal::WaitForever() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return signalled_ || deviceGone_; });
  if (!signalled_) {
    return false;
  }
  signalled_ = false;
  return true;
}

void ReplySignal::Record(std::int32_t code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status.store(code);
    ++answers_;
    signalled_ = true;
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
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv_.wait(lock, ready);
  } else {
    cv_.wait_until(lock, deadline, ready);
  }
  AnswerSnapshot snapshot;
  snapshot.count = answers_;
  snapshot.status = status.load();
  snapshot.aborted = aborted_;
  signalled_ = false;
  return snapshot;
}

}  // namespace kv
