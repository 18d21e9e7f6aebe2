#include <cstdlib>

#include "cli/exit_codes.h"
#include "cli/termination_watch.h"

namespace kv::cli {

void TerminationWatch::Defer(bool defer) {
  std::lock_guard lock(mutex_);
  defer_ = defer;
}

int TerminationWatch::WaitForTermination(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return pending_ != 0; });
  const int signal = pending_;
  pending_ = 0;
  return signal;
}

void TerminationWatch::Take(int signal) {
  int count = 0;
  {
    std::lock_guard lock(mutex_);
    count = ++taken_;
    if (defer_ && count == 1) {
      pending_ = signal;
      changed_.notify_all();
      return;
    }
  }
  // Nothing to end in order (or asked twice): leave now. Nothing else runs
  // on this thread, and no destructor of a half-finished phase is waited for.
  std::fputs(count == 1 ? "kv-update: interrupted\n" : "kv-update: interrupted; the update was abandoned\n",
             stderr);
  std::fflush(stderr);
  std::_Exit(kExitInterruptedBase + signal);
}

}  // namespace kv::cli
