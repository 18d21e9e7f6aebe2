// The portable timer service: one thread per periodic event, ticking on
// absolute deadlines of the steady clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/timer_service.h"

namespace kv::midi {

// Tick k of an event falls due at start + k * period, so lateness never
// accumulates; a thread that falls behind skips the ticks it missed instead
// of running them in a burst. Each event's callback runs on that event's own
// thread, one call at a time. The resolution calls have nothing to adjust
// here and are only counted.
class ThreadTimerService : public TimerService {
 public:
  // Makes the thread an event runs on. The system may refuse one, and then
  // the maker throws std::system_error as std::thread's constructor does; the
  // service turns that into a refused event.
  using ThreadMaker = std::thread (*)(std::function<void()> body);
  static std::thread MakeThread(std::function<void()> body);  // a std::thread running `body`

  explicit ThreadTimerService(ThreadMaker makeThread = &MakeThread) : makeThread_(makeThread) {}
  // Kills every event still running and joins every thread it made.
  ~ThreadTimerService() override;
  ThreadTimerService(const ThreadTimerService&) = delete;
  ThreadTimerService& operator=(const ThreadTimerService&) = delete;

  std::uint32_t GetDevCaps(TimeCaps* caps, std::uint32_t capsSize) override;
  std::uint32_t BeginPeriod(std::uint32_t period) override;
  std::uint32_t EndPeriod(std::uint32_t period) override;
  // 0 when the event's thread cannot be made; nothing is left behind then.
  std::uint32_t SetEvent(std::uint32_t periodMs, std::uint32_t resolution, TimerCallback callback,
                         std::uintptr_t context, std::uint32_t flags) override;
  // From another thread: returns once the event's thread has ended. From the
  // event's own callback: returns at once, and no further tick starts.
  std::uint32_t KillEvent(std::uint32_t timerId) override;

  // Runs the next tick of every event now instead of at its time, for a
  // caller that knows the events' work has come: in the page each MIDI
  // arrival is seen on the browser's main thread, which brings the
  // dispatcher's tick forward so the answer is acted on at once, not up to a
  // period later. The ticks after it keep their times. Any thread; it never
  // waits for a callback.
  void TickNow();

  // How many resolution raises and restores were asked for. Any thread.
  int BeginPeriodCalls() const { return beginCalls_.load(); }
  int EndPeriodCalls() const { return endCalls_.load(); }

 private:
  struct Event;
  static void Run(Event& event);
  static void StopAndJoin(Event& event);
  void JoinFinished();

  const ThreadMaker makeThread_;
  std::mutex mutex_;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Event>> events_;
  // Events killed from their own callback: their threads end by themselves
  // and are joined later, never by themselves.
  std::vector<std::shared_ptr<Event>> finished_;
  std::atomic<int> beginCalls_{0};
  std::atomic<int> endCalls_{0};
};

}  // namespace kv::midi
