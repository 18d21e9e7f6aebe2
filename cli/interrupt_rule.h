// The one rule for Ctrl+C and termination requests while pedals are
// updated, for a single run and for --all alike. Before the runs start (the
// ports are opening) an interrupt ends the program at once: nothing has
// been sent. While they run, the first one is kept: every run is abandoned,
// as closing its dialog abandons it, and ends in order; a second one ends
// the program at once. Once every run has ended by itself only the closing
// of the ports remains (a service that no longer answers may hold it up),
// and an interrupt ends the program at once again.
#pragma once

#include <chrono>

#include "engine/run_control.h"

namespace kv::cli {

// Where interrupts come from: the program's TerminationWatch, or a test.
class InterruptSource {
 public:
  // While deferred, the first interrupt is kept for WaitForTermination;
  // otherwise, and for any later one, the source ends the program itself.
  virtual void Defer(bool defer) = 0;
  // Waits up to `timeout` for a kept interrupt: its signal number, or 0.
  virtual int WaitForTermination(std::chrono::milliseconds timeout) = 0;

 protected:
  ~InterruptSource() = default;
};

// The rule for one run (as its RunControl) or for a batch of them, whose
// caller says when they start and end and waits with Interrupted.
class InterruptRule final : public RunControl {
 public:
  explicit InterruptRule(InterruptSource& source) : source_(source) {}
  InterruptRule(const InterruptRule&) = delete;
  InterruptRule& operator=(const InterruptRule&) = delete;

  void RunStarting() override { source_.Defer(true); }
  // Every run has ended by itself.
  void RunEnded() override;
  bool AbandonRequested() override { return Interrupted(std::chrono::milliseconds(0)); }

  // Waits up to `limit` for an interrupt: true once one has come, now or
  // before (a second one does not come here: it ends the program).
  bool Interrupted(std::chrono::milliseconds limit);
  // The signal number of the interrupt that abandoned the runs, or 0.
  int InterruptedBy() const { return interruptedBy_; }

 private:
  InterruptSource& source_;
  int interruptedBy_ = 0;
};

}  // namespace kv::cli
