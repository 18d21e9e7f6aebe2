// On Linux, and in the browser (where threads are web workers), a thread's
// timed wait is fine enough for the 1 ms tick.
#include <new>

#include "midi/drivers/platform_timer.h"
#include "midi/drivers/thread_timer_service.h"

namespace kv::midi {

std::unique_ptr<TimerService> CreatePlatformTimerService() {
  return std::unique_ptr<TimerService>(new (std::nothrow) ThreadTimerService());
}

}  // namespace kv::midi
