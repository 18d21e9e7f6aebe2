#include "cli/interrupt_rule.h"

namespace kv::cli {

void InterruptRule::RunEnded() {
  // After an interrupt the source ends the program on the next one anyway.
  if (interruptedBy_ == 0) source_.Defer(false);
}

bool InterruptRule::Interrupted(std::chrono::milliseconds limit) {
  // Waits its time after an interrupt too: a caller waiting for the runs to
  // end in order calls again and again.
  const int signal = source_.WaitForTermination(limit);
  if (interruptedBy_ == 0) interruptedBy_ = signal;
  return interruptedBy_ != 0;
}

}  // namespace kv::cli
