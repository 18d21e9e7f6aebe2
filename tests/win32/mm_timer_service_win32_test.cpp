// The multimedia timer: a periodic event about once a millisecond, one
// callback at a time, and none running or starting once the event is killed.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi/drivers/winmm/timer_service.h"
#include "midi/dxm_timer.h"

namespace {

using kv::midi::MmTimerService;
using kv::midi::TimeCaps;

// Shared between the test thread and the timer's callback thread, hence the atomics; busyMs is set
// before the event starts and only read afterwards.
struct TickLog {
  std::atomic<int> ticks{0};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> afterStop{0};
  std::atomic<bool> stopped{false};
  std::atomic<std::uintptr_t> context{0};
  int busyMs = 0;
};

// Records each tick, how many callbacks are inside at once and the highest such number; a tick
// that begins after stopped is set counts as afterStop.
void Tick(std::uint32_t, std::uint32_t, std::uintptr_t context, std::uintptr_t, std::uintptr_t) {
  auto* log = reinterpret_cast<TickLog*>(context);
  if (log->stopped.load()) {
    log->afterStop.fetch_add(1);
  }
  const int now = log->inside.fetch_add(1) + 1;
  int most = log->mostInside.load();
  // On failure compare_exchange_weak reloads most, so the loop ends once most is at least now or
  // the store succeeds.
  while (now > most && !log->mostInside.compare_exchange_weak(most, now)) {
  }
  log->context.store(context);
  if (log->busyMs > 0) {
    Sleep(static_cast<DWORD>(log->busyMs));
  }
  log->ticks.fetch_add(1);
  log->inside.fetch_sub(1);
}

// Polls every millisecond for up to ten seconds and returns either way, so a timeout shows up in
// the expectations that follow.
void WaitFor(const std::atomic<int>& value, int atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (value.load() < atLeast && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(MmTimerService, TicksAboutEveryMillisecondAndNeverAfterTheKill) {
  MmTimerService service;
  TimeCaps caps;
  ASSERT_EQ(service.GetDevCaps(&caps, kv::midi::kTimeCapsSize), 0u);
  ASSERT_GE(caps.wPeriodMin, 1u);
  // Raises the timer resolution to the smallest period so that a 1 ms event is not rounded to the
  // coarse default tick.
  ASSERT_EQ(service.BeginPeriod(caps.wPeriodMin), 0u);

  TickLog log;
  const std::uint32_t id = service.SetEvent(1, caps.wPeriodMin, &Tick, reinterpret_cast<std::uintptr_t>(&log),
                                            kv::midi::kTimePeriodic);
  ASSERT_NE(id, 0u);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  service.KillEvent(id);
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // stopped is set only after KillEvent has returned, so any afterStop count means a callback
  // began after the kill.
  log.stopped.store(true);
  const int ticks = log.ticks.load();
  // The 30 ms pause gives a late tick time to show up in afterStop and in ticks.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  service.EndPeriod(caps.wPeriodMin);

  // Generous bounds: a 1 ms period, not the coarse default tick of ~16 ms.
  EXPECT_GT(ticks, elapsedMs / 5) << ticks << " ticks in " << elapsedMs << " ms";
  // At most one tick per elapsed millisecond, plus 5 of slack.
  EXPECT_LE(ticks, elapsedMs + 5);
  EXPECT_EQ(log.afterStop.load(), 0);
  EXPECT_EQ(log.ticks.load(), ticks);
  EXPECT_EQ(log.context.load(), reinterpret_cast<std::uintptr_t>(&log));
}

TEST(MmTimerService, KillWaitsForARunningCallbackAndCallbacksNeverOverlap) {
  MmTimerService service;
  TickLog log;
  // Each callback outlasts the 1 ms period, so ticks would overlap if the service allowed it.
  log.busyMs = 5;  // longer than the period
  const std::uint32_t id =
      service.SetEvent(1, 1, &Tick, reinterpret_cast<std::uintptr_t>(&log), kv::midi::kTimePeriodic);
  ASSERT_NE(id, 0u);
  WaitFor(log.ticks, 3);
  // Waiting for inside to reach 1 catches a callback in its sleep, so KillEvent is called while
  // that callback runs.
  WaitFor(log.inside, 1);  // a callback is in progress now (it sleeps 5 ms)
  service.KillEvent(id);
  EXPECT_EQ(log.inside.load(), 0) << "the kill returned while a callback still ran";
  log.stopped.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.afterStop.load(), 0);
  // A highest count of 1 means no two callbacks ever ran at the same time, even though each
  // outlasted the period.
  EXPECT_EQ(log.mostInside.load(), 1);
}

// Counts OnTick calls with atomics, since ticks arrive on the timer's thread.
class CountingTimer : public kv::midi::CDxMTimer {
 public:
  using CDxMTimer::CDxMTimer;
  // Stops the timer before this derived object's counters are destroyed.
  ~CountingTimer() override { Stop(); }
  void OnTick() override {
    if (stopped.load()) afterStop.fetch_add(1);
    ticks.fetch_add(1);
  }
  std::atomic<int> ticks{0};
  std::atomic<int> afterStop{0};
  std::atomic<bool> stopped{false};
};

TEST(MmTimerService, PeriodicTimerWithoutCallbackTicksItselfUntilStopped) {
  MmTimerService service;
  CountingTimer timer(service);
  // A null callback with a nonzero id expected: the ticks are counted through OnTick instead.
  ASSERT_NE(timer.Start(1, nullptr, 0), 0u);
  WaitFor(timer.ticks, 20);
  EXPECT_EQ(timer.Stop(), 1);
  timer.stopped.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(timer.ticks.load(), 20);
  EXPECT_EQ(timer.afterStop.load(), 0);
  // A second Stop is expected to return 1 again, and the id is 0 after it.
  EXPECT_EQ(timer.Stop(), 1);
  EXPECT_EQ(timer.TimerId(), 0u);
}

}  // namespace
