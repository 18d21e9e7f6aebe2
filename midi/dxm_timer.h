// The 1 ms heartbeat that drives reply handling: a periodic event of the
// timer service with the resolution raised while it runs.
#pragma once

#include <cstdint>

#include "midi/timer_service.h"

namespace kv::midi {

// A class deriving from CDxMTimer to override OnTick must call Stop() in its
// own destructor: by the time ~CDxMTimer stops the event, the derived part is
// already gone, and a tick in between would run on a half-destroyed object.
class CDxMTimer {
 public:
  // Reads the service's finest period (1 ms when it cannot say); starts
  // nothing. `service` must outlive the timer.
  explicit CDxMTimer(TimerService& service);
  // Stops the event as Stop does.
  virtual ~CDxMTimer();
  CDxMTimer(const CDxMTimer&) = delete;
  CDxMTimer& operator=(const CDxMTimer&) = delete;

  // Stops any running event, raises the resolution, starts a periodic event.
  // With no callback each tick calls OnTick(). Returns the event id, 0 on
  // failure (and then the raise is undone at once).
  std::uint32_t Start(std::uint32_t periodMs, TimerCallback callback, std::uintptr_t context);
  // Always 1. From any thread but the timer's own it returns only when no
  // callback runs or will start.
  int Stop();
  // Each tick of an event started without a callback, on the service's thread.
  virtual void OnTick() {}

  // The running event's id, 0 when none runs. Owner's thread.
  std::uint32_t TimerId() const { return timerId; }
  // The resolution Start asks for, in ms.
  std::uint32_t PeriodMin() const { return caps.wPeriodMin; }

  // The callback Start uses when given none: OnTick of the timer at `context`.
  static void DefaultTimerCallback(std::uint32_t timerId, std::uint32_t message, std::uintptr_t context,
                                   std::uintptr_t reserved1, std::uintptr_t reserved2);

 private:
  TimerService& service_;
  std::uint32_t timerId = 0;
  TimeCaps caps;
};

}  // namespace kv::midi
