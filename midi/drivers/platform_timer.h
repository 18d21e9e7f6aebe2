// The timer service of the platform the program runs on, beside the
// platform's MIDI driver (midi/drivers/platform_driver.h).
#pragma once

#include <memory>

#include "midi/timer_service.h"

namespace kv::midi {

// On Windows the multimedia timer: a thread's timed wait there is only as
// fine as the system timer's period (15.6 ms unless raised), far coarser
// than the dispatcher's 1 ms tick. Elsewhere a periodic thread on absolute
// deadlines of the steady clock. Null only when no memory was left.
std::unique_ptr<TimerService> CreatePlatformTimerService();

}  // namespace kv::midi
