/*
 * Lets one thread at a time hold the turn, recorded in holder_, with calls from other threads and
 * page events queued under one mutex. Take hands over the next item and makes the caller the
 * holder until End; TakeKeeping hands one over without waiting for a free turn and without taking
 * it. Queued calls are served before events. End runs the callback set by Open and then frees the
 * turn, and Finish waits for a free turn before dropping that callback. Close releases every
 * waiting caller unrun and makes takers return false.
 */
#include "ui/web/page_turn.h"

#include <utility>

namespace kv {

struct PageTurn::QueuedCall {
  explicit QueuedCall(const std::function<void()>& call) : function(call) {}
  const std::function<void()>& function;  // the caller's, alive while it waits
  bool done = false;                      // under the turn's mutex, as `ran`
  bool ran = false;
  std::condition_variable finished;
};

void PageTurn::Open(const std::function<void()>& afterTurn) {
  std::lock_guard lock(mutex_);
  afterTurn_ = &afterTurn;
}

void PageTurn::Finish() {
  std::unique_lock lock(mutex_);
  // Clearing afterTurn_ only when nobody holds the turn keeps End from calling a function whose
  // owner has already returned.
  arrived_.wait(lock, [this] { return holder_ == std::thread::id(); });
  afterTurn_ = nullptr;
}

bool PageTurn::Take(Next& next) { return TakeNext(next, false); }

bool PageTurn::TakeKeeping(Next& next) { return TakeNext(next, true); }

bool PageTurn::TakeNext(Next& next, bool keeping) {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] {
    // Without keeping, a second taker finds a queued event while another thread holds the turn and
    // waits until that thread's End clears holder_.
    return closed_ || ((!calls_.empty() || !events_.empty()) && (keeping || holder_ == std::thread::id()));
  });
  if (closed_) return false;
  if (!calls_.empty()) {
    next = std::move(calls_.front());
    calls_.pop_front();
  } else {
    next = events_.front();
    events_.pop_front();
  }
  // The holder is set under the same lock as the take, so no other taker can slip in between.
  if (!keeping) holder_ = std::this_thread::get_id();
  return true;
}

// The call runs outside the lock; ran set with done is what tells RunOnTurn it took effect, while
// Close sets done alone.
void PageTurn::Run(QueuedCall& call) {
  call.function();
  std::lock_guard lock(mutex_);
  call.ran = true;
  call.done = true;
  call.finished.notify_all();
}

void PageTurn::End() {
  const std::function<void()>* afterTurn = nullptr;
  {
    std::lock_guard lock(mutex_);
    afterTurn = afterTurn_;
  }
  // Still in the turn: Finish waits for it, so `afterTurn` is alive.
  if (afterTurn != nullptr && *afterTurn) (*afterTurn)();
  std::lock_guard lock(mutex_);
  holder_ = std::thread::id();
  arrived_.notify_all();
}

bool PageTurn::RunOnTurn(const std::function<void()>& call) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  // The holder's own call runs at once; queued, it would wait for a turn that only this thread can
  // end.
  if (holder_ == self) {
    lock.unlock();
    call();
    return true;
  }
  // A free turn with empty queues lets the caller take it and run directly, then End calls
  // afterTurn and frees it; requiring empty queues keeps an earlier event from being overtaken.
  if (holder_ == std::thread::id() && calls_.empty() && events_.empty()) {
    holder_ = self;
    lock.unlock();
    call();
    End();
    return true;
  }
  auto waiting = std::make_shared<QueuedCall>(call);
  calls_.push_back(waiting);
  arrived_.notify_all();
  // The shared_ptr keeps the QueuedCall alive after Close clears calls_; the wait releases the
  // lock so a taker can run the call.
  waiting->finished.wait(lock, [&waiting] { return waiting->done; });
  return waiting->ran;
}

void PageTurn::Post(const PageEvent& event) {
  std::lock_guard lock(mutex_);
  // Events posted after Close are dropped.
  if (closed_) return;
  events_.push_back(event);
  arrived_.notify_all();
}

void PageTurn::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // done without ran, so each waiting RunOnTurn returns false; a call already taken is no longer
  // in calls_ and finishes normally.
  for (const std::shared_ptr<QueuedCall>& call : calls_) {
    call->done = true;
    call->finished.notify_all();
  }
  calls_.clear();
  events_.clear();
  arrived_.notify_all();
}

}  // namespace kv
