// The page's turn: which thread runs the dialog's code, and when.
//
// The page's main thread must never wait, so the dialog has a thread of its
// own, the dialog's thread, which runs its modal loop and may wait (a message
// box waits to be dismissed) as a desktop dialog's thread does. The rule:
//
// - Only the thread that holds the turn runs the dialog's code: the hub's
//   handlers, the view's calls and the step after each turn. What only that
//   code touches needs no lock of its own.
// - The dialog's thread, idle, takes the turn for each page event or queued
//   call it runs, and gives it back once the step after the turn has run.
// - A call from another thread (the update worker reporting a chunk) runs at
//   once when that thread holds the turn already (a call from within a call);
//   when the turn is free and nothing is queued, the caller takes the turn,
//   runs the call and the step after it on its own thread and gives the turn
//   back (two thread switches fewer for every chunk); otherwise it is queued
//   and waits. The holder runs queued calls ahead of page events not yet
//   taken, as a desktop window handles a sent message before posted input.
//   Either way the call has run when the request returns.
// - A message box's loop runs on whichever thread holds the turn when the box
//   is shown, and keeps the turn until the box is dismissed: it takes queued
//   calls and page events itself, and no other thread runs dialog code.
// - Once closed, nothing more is taken or run: queued calls are let go unrun
//   and later ones are refused, so no caller waits for a dialog that is gone.
//
// Every field below is behind `mutex_`; the turn itself is `holder_`.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "ui/web/page_event.h"

namespace kv {

class PageTurn {
 public:
  // A call another thread queued for the holder of the turn; its caller waits.
  struct QueuedCall;
  // What the holder takes next: a queued call, or else a page event.
  using Next = std::variant<std::shared_ptr<QueuedCall>, PageEvent>;

  PageTurn() = default;
  PageTurn(const PageTurn&) = delete;
  PageTurn& operator=(const PageTurn&) = delete;

  // The dialog's thread, before its loop: the step after each turn, run by the
  // holder before it gives the turn back. `afterTurn` lives until Finish.
  void Open(const std::function<void()>& afterTurn);
  // The dialog's thread, after its loop: waits until no thread holds the
  // turn, and runs no step after a turn from then on.
  void Finish();

  // The dialog's thread, idle: waits until something is queued and the turn
  // is free, and takes the turn with it. False once closed.
  bool Take(Next& next);
  // The holder, in a message box's loop: waits for what comes next and keeps
  // the turn. False once closed.
  bool TakeKeeping(Next& next);
  // The holder: runs a queued call and lets its caller go.
  void Run(QueuedCall& call);
  // The holder: runs the step after the turn and gives the turn back.
  void End();

  // Any thread: runs `call` by the rule above and returns once it has run;
  // false, without running it, once closed.
  bool RunOnTurn(const std::function<void()>& call);
  // The page's main thread: a page event for the dialog; dropped once closed.
  void Post(const PageEvent& event);
  // Nothing more is taken; queued calls are let go unrun.
  void Close();

 private:
  bool TakeNext(Next& next, bool keeping);

  std::mutex mutex_;
  std::condition_variable arrived_;  // something queued, the turn given back, or closed
  std::deque<std::shared_ptr<QueuedCall>> calls_;
  std::deque<PageEvent> events_;
  // The thread that runs the dialog's code; none while the dialog's thread
  // waits idle.
  std::thread::id holder_;
  bool closed_ = false;
  const std::function<void()>* afterTurn_ = nullptr;
};

}  // namespace kv
