#include "bench/update_figures.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "bench/process_usage.h"
#include "engine/flash_plan.h"
#include "engine/message_texts.h"
#include "engine/protocol_times.h"
#include "engine/run_control.h"
#include "engine/run_outcome.h"
#include "engine/text_numbers.h"
#include "engine/update_session.h"
#include "sim/simulated_pedal.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A fault-free run takes a few seconds; past this something hangs, and the
// run is abandoned as the dialog's closing would abandon it.
constexpr auto kRunLimit = std::chrono::seconds(120);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Abandons the run past its time limit, and takes the moment the run ended
// by itself (before its ports close).
class TimedControl final : public RunControl {
 public:
  explicit TimedControl(Clock::duration limit) : deadline_(Clock::now() + limit) {}

  void RunEnded() override {
    endedAt_ = Clock::now();
    cpuAtEnd_ = ProcessCpuMs();
  }
  bool AbandonRequested() override { return Clock::now() >= deadline_; }

  // When the run ended, or now for a run that was abandoned.
  Clock::time_point EndedAt() const { return endedAt_ ? *endedAt_ : Clock::now(); }
  double CpuAtEnd() const { return endedAt_ ? cpuAtEnd_ : ProcessCpuMs(); }

 private:
  const Clock::time_point deadline_;
  std::optional<Clock::time_point> endedAt_;
  double cpuAtEnd_ = 0;
};

// Takes the times the plan's span is measured by. Every call comes from the
// worker's thread and is read only after the worker has been joined, so it
// needs no lock; it does as little as it can, so as not to slow the worker.
class TimingObserver final : public UpdateObserver {
 public:
  TimingObserver() { FormatStepText(firstStep_, sizeof firstStep_, 1, kFlashPlanSteps); }

  void SetStatusText(const char*) override {}
  void SetStepText(const char* text) override {
    if (!planStart_ && std::strcmp(text, firstStep_) == 0) {
      planStart_ = Clock::now();
    }
  }
  void SetProgressRange(std::int32_t, std::int32_t) override {}
  // Every acknowledgement moves the bar, and nothing after the plan does.
  void SetProgressPos(std::int32_t) override { lastProgress_ = Clock::now(); }
  void ShowError(int textNumber) override { errors_.push_back(textNumber); }
  void RestoreControls() override {}
  void EnableExecute(bool) override {}

  const std::vector<int>& Errors() const { return errors_; }
  double PlanMs() const { return planStart_ ? Ms(lastProgress_ - *planStart_) : 0.0; }

 private:
  char firstStep_[16] = {};
  std::vector<int> errors_;
  std::optional<Clock::time_point> planStart_;
  Clock::time_point lastProgress_{};
};

}  // namespace

UpdateFigures MeasureUpdate(midi::TimerService& timers) {
  UpdateFigures figures;
  std::string error;
  const std::unique_ptr<sim::SimulatedPedal> pedal = sim::SimulatedPedal::Create(sim::Scenario{}, error);
  if (!pedal) {
    figures.verifyLine = error;
    return figures;
  }
  {
    TimingObserver observer;
    UpdateSession session(pedal->Driver(), timers, observer, kProductionTimes);
    TimedControl control(kRunLimit);
    // As Execute runs it: the dispatcher already ticking, the ports opened,
    // the worker started.
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    const RunOutcome outcome = session.Run(0, 0, control);
    figures.wallMs = Ms(control.EndedAt() - start);
    figures.cpuMs = control.CpuAtEnd() - cpuStart;
    figures.completed = outcome.kind == RunOutcome::Kind::kCompleted;
    figures.errors = observer.Errors();
    figures.planMs = observer.PlanMs();
    if (outcome.kind == RunOutcome::Kind::kNotStarted) {
      figures.verifyLine = "the dispatcher's timer or the worker did not start";
      return figures;
    }
    if (outcome.kind == RunOutcome::Kind::kFailed &&
        (outcome.textNumber == text::kCannotOpenOut || outcome.textNumber == text::kCannotOpenIn)) {
      figures.verifyLine = "the simulated pedal's ports did not open";
      return figures;
    }
  }
  const sim::PedalCounters counters = pedal->Model().Counters();
  figures.exchanges = counters.eraseRequests + counters.writeMessages;
  const sim::VerifyResult verified = pedal->Verify();
  figures.verified = verified.ok;
  figures.verifyLine = verified.line;
  return figures;
}

}  // namespace kv::bench
