#include "cli/batch_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cli/batch_view.h"
#include "cli/busy_port_hint.h"
#include "cli/exit_codes.h"
#include "cli/interrupt_rule.h"
#include "cli/pedal_pairing.h"
#include "cli/port_choice.h"
#include "engine/message_texts.h"
#include "engine/run_control.h"
#include "engine/run_outcome.h"
#include "engine/update_session.h"

namespace kv::cli {

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr auto kDrawInterval = std::chrono::milliseconds(100);

// Where `name` is now, or -1 when it is gone (or no longer one port), so
// that opening fails with the report Execute gives.
int CurrentPosition(const std::vector<std::string>& names, const std::string& name) {
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      if (found >= 0) {
        return -1;
      }
      found = static_cast<int>(i);
    }
  }
  return found;
}

PortLists CurrentLists(midi::MidiDriver& driver) {
  midi::CMidiInPort inPort(driver);
  midi::CMidiOutPort outPort(driver);
  return ReadPortLists(inPort, outPort);
}

// The pedals open their ports one after another, in pedal order, as one
// thread opened them before they ran side by side: a driver is asked for
// its lists and opens its devices for one pedal at a time.
class OpeningTurns {
 public:
  explicit OpeningTurns(std::size_t pedals) : passed_(pedals, false) {}

  void WaitForTurn(std::size_t row) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return std::all_of(passed_.begin(), passed_.begin() + row, [](bool p) { return p; }); });
  }
  // Row `row` has opened its ports, or will not open any.
  void Pass(std::size_t row) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      passed_[row] = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> passed_;
};

// What every pedal's run of one batch shares.
struct BatchShared {
  BatchShared(midi::MidiDriver& driver, midi::TimerService& timers, const ProtocolTimes& times,
              std::size_t pedals)
      : driver(driver), timers(timers), times(times), turns(pedals) {}

  midi::MidiDriver& driver;
  midi::TimerService& timers;
  const ProtocolTimes times;
  OpeningTurns turns;
  std::atomic<bool> stop{false};  // every run is to be abandoned
};

// One pedal's run, on a thread of its own: the one call of an update
// session, told to abandon the run when the batch is stopped.
class PedalRun final : public RunControl {
 public:
  PedalRun(BatchShared& shared, UpdateObserver& observer, PedalPorts ports, std::size_t row)
      : ports_(std::move(ports)),
        row_(row),
        shared_(shared),
        session_(shared.driver, shared.timers, observer, shared.times) {}
  PedalRun(const PedalRun&) = delete;
  PedalRun& operator=(const PedalRun&) = delete;

  // Runs on the pedal's thread.
  void Go() {
    shared_.turns.WaitForTurn(row_);
    if (shared_.stop.load()) {
      outcome_ = RunOutcome::Aborted();  // stopped before its turn: never started
    } else {
      // The lists are read again: a port that went away since the pairing
      // must not shift another pedal's port into its place.
      const PortLists now = ReadPortLists(session_.InPort(), session_.OutPort());
      outcome_ = session_.Run(DeviceNumber(CurrentPosition(now.out, ports_.outName)),
                              DeviceNumber(CurrentPosition(now.in, ports_.inName)), *this);
    }
    PassTurn();
    ended_.store(true);
  }
  // When no thread could be made for it.
  void NotStarted() {
    outcome_ = RunOutcome::NotStarted();
    PassTurn();
    ended_.store(true);
  }

  void RunStarting() override { PassTurn(); }
  void RunEnded() override { ended_.store(true); }
  bool AbandonRequested() override { return shared_.stop.load(); }

  // True once the run has ended by itself or was never started; the ports
  // may still be closing.
  bool Ended() const { return ended_.load(); }
  // Once the pedal's thread has been joined.
  RunOutcome Outcome() const { return outcome_; }
  const PedalPorts& Ports() const { return ports_; }

 private:
  void PassTurn() {
    if (!passed_) {
      passed_ = true;
      shared_.turns.Pass(row_);
    }
  }

  const PedalPorts ports_;
  const std::size_t row_;
  BatchShared& shared_;
  UpdateSession session_;
  bool passed_ = false;  // the pedal's thread only
  std::atomic<bool> ended_{false};
  RunOutcome outcome_;
};

using PedalRuns = std::vector<std::unique_ptr<PedalRun>>;

// Starts every pedal's run on a thread of its own, pedal order.
std::vector<std::thread> StartRuns(const PedalRuns& runs) {
  std::vector<std::thread> threads;
  for (const auto& run : runs) {
    try {
      threads.emplace_back([pedal = run.get()] { pedal->Go(); });
    } catch (const std::system_error&) {
      run->NotStarted();
    }
  }
  return threads;
}

// Draws the view until every run has ended, by itself or abandoned on an
// interrupt, then joins their threads.
void WaitForRuns(const PedalRuns& runs, std::vector<std::thread>& threads, BatchShared& shared,
                 InterruptRule& rule, BatchView& view) {
  auto nextDraw = std::chrono::steady_clock::now();
  while (!std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->Ended(); })) {
    if (std::chrono::steady_clock::now() >= nextDraw) {
      view.Draw();
      nextDraw = std::chrono::steady_clock::now() + kDrawInterval;
    }
    if (rule.Interrupted(kWaitSlice)) {
      shared.stop.store(true);  // every run is abandoned, as each dialog's closing does
    }
  }
  rule.RunEnded();  // kept deferred after an interrupt: see the rule
  for (std::thread& thread : threads) {
    thread.join();
  }
  view.Finish();
}

// The table of results (and why ports did not open, where another program
// holds them), and the exit status it makes.
int Summarize(const PedalRuns& runs, const std::vector<PedalLabel>& labels,
              const std::vector<FlashCheck>& flashChecks, bool portsSkipped, std::FILE* out, std::FILE* err) {
  std::vector<PedalResult> results;
  bool anyFailed = false;
  bool anyMismatch = false;
  bool anyBusy = false;  // a pedal's port held by another program
  for (std::size_t row = 0; row < runs.size(); ++row) {
    const PedalRun& run = *runs[row];
    PedalResult result{labels[row], PedalResult::End::kFailed, {}};
    const RunOutcome outcome = run.Outcome();
    switch (outcome.kind) {
      case RunOutcome::Kind::kCompleted: {
        result.end = PedalResult::End::kCompleted;
        const std::size_t index = static_cast<std::size_t>(run.Ports().number - 1);
        if (index < flashChecks.size() && flashChecks[index]) {
          const FlashCheckResult verified = flashChecks[index]();
          result.text = verified.line;
          anyMismatch = anyMismatch || !verified.ok;
        }
        break;
      }
      case RunOutcome::Kind::kFailed:
        // Its ports did not open, or the run failed: the box's text either way.
        result.text = LoadMessageText(outcome.textNumber);
        anyBusy = anyBusy || outcome.PortBusy();
        break;
      case RunOutcome::Kind::kAborted:
        result.end = PedalResult::End::kInterrupted;
        break;
      case RunOutcome::Kind::kNotStarted:
      case RunOutcome::Kind::kNotEnded:
        result.text = "not started";
        break;
    }
    anyFailed = anyFailed || result.end != PedalResult::End::kCompleted;
    results.push_back(std::move(result));
  }
  BatchView::PrintSummary(out, results);
  if (anyBusy) {
    PrintBusyPortHint(err);
  }

  if (anyFailed) {
    return kExitUpdateFailed;
  }
  if (anyMismatch) {
    return kExitFlashMismatch;
  }
  return portsSkipped ? kExitPortsSkipped : kExitCompleted;
}

}  // namespace

int ListPedals(midi::MidiDriver& driver, std::FILE* out) {
  PrintPairing(out, PairPorts(CurrentLists(driver)));
  return kExitCompleted;
}

int RunAll(midi::MidiDriver& driver, midi::TimerService& timers, const std::vector<FlashCheck>& flashChecks,
           const BatchSettings& settings, InterruptSource& interrupts, std::FILE* out, std::FILE* err) {
  const Pairing pairing = PairPorts(CurrentLists(driver));
  for (const std::string& line : pairing.skipped) {
    std::fprintf(err, "kv-update: %s\n", line.c_str());
  }
  if (pairing.pedals.empty()) {
    std::fprintf(err,
                 "kv-update: no pedal found: no MIDI IN and OUT ports carry a preferred name (see --list)\n");
    return kExitPortProblem;
  }

  std::vector<PedalLabel> labels;
  for (const PedalPorts& ports : pairing.pedals) {
    labels.push_back({ports.number, ports.outName});
  }
  BatchView view(out, err, settings.redrawInPlace, labels);

  // Declared after the view: the runs go first.
  BatchShared shared(driver, timers, settings.times, pairing.pedals.size());
  PedalRuns runs;
  for (std::size_t row = 0; row < pairing.pedals.size(); ++row) {
    runs.push_back(std::make_unique<PedalRun>(shared, view.Observer(row), pairing.pedals[row], row));
  }
  InterruptRule rule(interrupts);
  rule.RunStarting();
  std::vector<std::thread> threads = StartRuns(runs);
  WaitForRuns(runs, threads, shared, rule, view);
  const int status = Summarize(runs, labels, flashChecks, !pairing.skipped.empty(), out, err);

  if (rule.InterruptedBy() != 0) {
    std::fprintf(err, "kv-update: interrupted; every update was abandoned\n");
    return kExitInterruptedBase + rule.InterruptedBy();
  }
  return status;
}

}  // namespace kv::cli
