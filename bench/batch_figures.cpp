#include "bench/batch_figures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/process_usage.h"
#include "engine/protocol_times.h"
#include "engine/run_control.h"
#include "engine/run_outcome.h"
#include "engine/silent_observer.h"
#include "engine/update_session.h"
#include "sim/midi_backend.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Twenty fault-free runs at once take seconds; past this something hangs.
constexpr auto kRunLimit = std::chrono::seconds(300);

// The model every even-numbered pedal reports in a mixed batch; the others
// keep the simulator's own.
constexpr std::uint8_t kOtherModel = 0x57;

// One pedal's run on a thread of its own, as kv-update --all runs it.
class PedalRun final : public RunControl {
 public:
  PedalRun(midi::MidiDriver& driver, midi::TimerService& timers, UpdateObserver& observer,
           std::uint32_t device, Clock::time_point deadline)
      : session_(driver, timers, observer, kProductionTimes), device_(device), deadline_(deadline) {}

  void Go() { outcome_ = session_.Run(device_, device_, *this); }
  void RunEnded() override { endedAt_.store(Clock::now().time_since_epoch().count()); }
  bool AbandonRequested() override { return Clock::now() >= deadline_; }

  // Once the thread has been joined.
  RunOutcome Outcome() const { return outcome_; }
  // When the run ended by itself, or the epoch.
  Clock::time_point EndedAt() const { return Clock::time_point(Clock::duration(endedAt_.load())); }

 private:
  UpdateSession session_;
  const std::uint32_t device_;
  const Clock::time_point deadline_;
  RunOutcome outcome_ = RunOutcome::NotStarted();
  std::atomic<Clock::rep> endedAt_{0};
};

}  // namespace

BatchFigures MeasureBatch(midi::TimerService& timers, int pedals, bool mixedModels) {
  BatchFigures figures;
  figures.pedals = pedals;
  std::vector<sim::Scenario> scenarios(static_cast<std::size_t>(pedals));
  if (mixedModels) {
    for (std::size_t n = 1; n < scenarios.size(); n += 2) {
      scenarios[n].model = kOtherModel;  // pedals 2, 4, ...
    }
  }
  std::string error;
  const sim::MidiBackend backend = sim::SimulatedBackend(scenarios, error);
  if (!backend.driver) {
    figures.problem = error;
    return figures;
  }
  {
    SilentObserver observer;  // calls from every worker, and it keeps nothing
    std::vector<std::unique_ptr<PedalRun>> runs;
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < pedals; ++n) {
      // Pedal n + 1's ports are the (n + 1)-th of each list.
      runs.push_back(std::make_unique<PedalRun>(*backend.driver, timers, observer,
                                                static_cast<std::uint32_t>(n), start + kRunLimit));
    }
    const double cpuStart = ProcessCpuMs();
    std::vector<std::thread> threads;
    for (const auto& run : runs) {
      try {
        threads.emplace_back([pedal = run.get()] { pedal->Go(); });
      } catch (const std::system_error&) {
        figures.problem = "a pedal's run did not start";
      }
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    // From the first timer's start to the last worker's end.
    Clock::time_point end = start;
    for (const auto& run : runs) {
      end = std::max(end, run->EndedAt());
    }
    figures.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    figures.cpuMs = ProcessCpuMs() - cpuStart;
    for (std::size_t n = 0; n < runs.size(); ++n) {
      const RunOutcome outcome = runs[n]->Outcome();
      if (figures.problem.empty() && outcome.kind != RunOutcome::Kind::kCompleted) {
        figures.problem = "pedal " + std::to_string(n + 1) + "'s update did not complete";
        if (outcome.kind == RunOutcome::Kind::kFailed) {
          figures.problem += " (error text " + std::to_string(outcome.textNumber) + ")";
        }
      }
    }
  }
  for (std::size_t n = 0; n < backend.pedals.size(); ++n) {
    const sim::PedalCounters counters = backend.pedals[n]->Model().Counters();
    figures.exchanges += counters.eraseRequests + counters.writeMessages;
    const sim::VerifyResult verified = backend.pedals[n]->Verify();
    if (figures.problem.empty() && !verified.ok) {
      figures.problem = "pedal " + std::to_string(n + 1) + ": " + verified.line;
    }
  }
  figures.allVerified = figures.problem.empty();
  return figures;
}

}  // namespace kv::bench
