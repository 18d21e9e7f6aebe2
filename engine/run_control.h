// What a caller of UpdateSession::Run tells the run while it goes on (that
// it is to be abandoned), and what it learns of the run's phases. Ctrl+C on
// the command line, a batch's stop, a benchmark's time limit.
#pragma once

namespace kv {

class RunControl {
 public:
  // The ports are open and the worker is about to start. From here until
  // RunEnded a request to abandon the run is to be kept for AbandonRequested:
  // the run then ends in order. Before it (the ports are opening, perhaps on
  // a service that no longer answers) the caller may act on its own.
  virtual void RunStarting() {}
  // The run has ended by itself, with no request taken (also when its worker
  // could not start); what remains is the closing of the ports.
  virtual void RunEnded() {}
  // Asked every few milliseconds while the run goes on, on Run's thread;
  // returns at once. True once the run is to be abandoned: it is then ended
  // as closing the dialog ends it, and not asked again.
  virtual bool AbandonRequested() = 0;

 protected:
  ~RunControl() = default;
};

}  // namespace kv
