/*
 * Stands in for the dialog window in tests. Each view call is checked against the thread that
 * built the FakeView, logged as a short text entry, and kept in per-control maps that the test
 * reads back. Calls from other threads arrive through RunOnUiThread as Pending records queued
 * under queueMutex_. Each caller blocks until the test's thread runs its call inside PumpUntil or
 * PumpFor, or until MarkGone drops it. The constructing thread must therefore be the one that
 * pumps.
 */
#include "tests/dialog/fake_view.h"

#include <utility>

namespace kv::test {

FakeView::FakeView() : uiThread_(std::this_thread::get_id()) {}

void FakeView::Check() {
  if (std::this_thread::get_id() != uiThread_) {
    // A violation is counted instead of failing here, so the test reads ThreadViolations
    // afterwards.
    ++violations_;
  }
}

void FakeView::Record(std::string entry) {
  Check();
  log_.push_back(std::move(entry));
}

void FakeView::SetControlText(int id, const char* text) {
  Record("text " + std::to_string(id) + " " + text);
  texts_[id] = text;
}

void FakeView::EnableControl(int id, bool enable) {
  Record("enable " + std::to_string(id) + (enable ? " on" : " off"));
  enabled_[id] = enable;
  if (onEnable) onEnable(id, enable);
}

void FakeView::ClearList(int id) {
  Record("clear " + std::to_string(id));
  lists_[id].clear();
  // -1 means no selection, the same value ListSelection gives for an id never selected.
  selections_[id] = -1;
}

void FakeView::AddListEntry(int id, const char* text) {
  Record("add " + std::to_string(id) + " " + text);
  lists_[id].push_back(text);
}

int FakeView::ListCount(int id) {
  Check();
  return static_cast<int>(lists_[id].size());
}

std::string FakeView::ListEntry(int id, int position) {
  Check();
  const std::vector<std::string>& list = lists_[id];
  // A position out of range, negative included, yields an empty string.
  return position >= 0 && position < static_cast<int>(list.size()) ? list[position] : std::string();
}

void FakeView::SelectListEntry(int id, int position) {
  Record("select " + std::to_string(id) + " " + std::to_string(position));
  selections_[id] = position;
}

int FakeView::ListSelection(int id) {
  Check();
  const auto it = selections_.find(id);
  return it == selections_.end() ? -1 : it->second;
}

void FakeView::SetProgressRange(std::int32_t low, std::int32_t high) {
  Record("range " + std::to_string(low) + " " + std::to_string(high));
  progressLow_ = low;
  progressHigh_ = high;
}

void FakeView::SetProgressPos(std::int32_t pos) {
  Check();  // too frequent to log
  progressPos_ = pos;
}

void FakeView::SetTitle(const char* title) {
  Record(std::string("title ") + title);
  title_ = title;
}

void FakeView::SetIcons() { Record("icons"); }

bool FakeView::HasWindowMenu() {
  Check();
  return hasWindowMenu;
}

void FakeView::AppendWindowMenuItem(int commandId, const char* label) {
  Record("menu " + std::to_string(commandId) + " " + label);
}

void FakeView::ShowMessageBox(const char* text, const char* caption, BoxIcon icon) {
  Record(std::string("box ") + text);
  boxes_.push_back({text, caption, icon});
  if (onMessageBox) {
    onMessageBox(boxes_.back());
  }
}

void FakeView::ShowAboutBox(const char* titleText) {
  Record(std::string("about ") + titleText);
  aboutBoxes_.push_back(titleText);
}

bool FakeView::RunOnUiThread(const std::function<void()>& call) {
  if (std::this_thread::get_id() == uiThread_) {
    ++violations_;  // would deadlock a real toolkit
    call();
    return true;
  }
  std::unique_lock<std::mutex> lock(queueMutex_);
  if (gone_) {
    ++refused_;
    return false;
  }
  ++marshalled_;
  // Both the queue and this caller hold the record through shared_ptr. `call` points at the
  // caller's own function, which stays valid because the caller waits here until `finished` is
  // set.
  auto pending = std::make_shared<Pending>();
  pending->call = &call;
  queue_.push_back(pending);
  queueChanged_.notify_all();
  // One condition variable serves the pumper and every waiting caller, so notify_all wakes them
  // all and each checks only its own flag.
  queueChanged_.wait(lock, [&] { return pending->finished; });
  // `ran` stays false when MarkGone dropped the call, which is how callers get false.
  return pending->ran;
}

bool FakeView::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) {
    return false;
  }
  std::shared_ptr<Pending> pending = queue_.front();
  queue_.pop_front();
  // The lock is released during the call so other threads can queue more calls meanwhile.
  lock.unlock();
  (*pending->call)();
  lock.lock();
  pending->ran = true;
  pending->finished = true;
  queueChanged_.notify_all();
  return true;
}

bool FakeView::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(queueMutex_);
  for (;;) {
    // The whole queue is drained before `done` is asked.
    while (RunOne(lock)) {
    }
    // `done` runs unlocked so it can use the view freely.
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) {
      return true;
    }
    // The deadline is checked only after a drain and a `done` check, so even a zero limit pumps
    // once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // Waking early on a new queue entry, otherwise every 2 ms, keeps both `done` and the deadline
    // polled.
    queueChanged_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); });
  }
}

void FakeView::PumpFor(std::chrono::milliseconds duration) {
  // `done` never holds, so this pumps until the duration passes.
  PumpUntil([] { return false; }, duration);
}

void FakeView::MarkGone() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  gone_ = true;
  for (const std::shared_ptr<Pending>& pending : queue_) {
    pending->finished = true;  // dropped: the caller is released, the call never runs
  }
  queue_.clear();
  queueChanged_.notify_all();
}

std::string FakeView::Text(int id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

bool FakeView::Enabled(int id) const {
  const auto it = enabled_.find(id);
  // A control never touched counts as enabled.
  return it == enabled_.end() || it->second;
}

std::vector<std::string> FakeView::Entries(int id) const {
  const auto it = lists_.find(id);
  return it == lists_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace kv::test
