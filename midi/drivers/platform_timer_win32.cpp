// On Windows every program ticks on the multimedia timer.
#include <new>

#include "midi/drivers/platform_timer.h"
#include "midi/drivers/winmm/timer_service.h"

namespace kv::midi {

std::unique_ptr<TimerService> CreatePlatformTimerService() {
  return std::unique_ptr<TimerService>(new (std::nothrow) MmTimerService());
}

}  // namespace kv::midi
