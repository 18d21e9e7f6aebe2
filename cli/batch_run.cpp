#include "cli/batch_run.h"

#include <memory>
#include <string>

#include "cli/batch_view.h"
#include "cli/exit_codes.h"
#include "cli/pedal_pairing.h"
#include "cli/port_choice.h"
#include "engine/message_texts.h"
#include "engine/run_outcome.h"
#include "engine/update_session.h"
#include "midi/drivers/thread_timer_service.h"

namespace kv::cli {

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr auto kDrawInterval = std::chrono::milliseconds(100);

// Where `name` is now, or a number no device has when it is gone (or no
// longer one port), so that opening fails with the report Execute gives.
std::uint32_t CurrentDevice(const std::vector<std::string>& names, const std::string& name) {
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      if (found >= 0) {
        return static_cast<std::uint32_t>(-1);
      }
      found = static_cast<int>(i);
    }
  }
  return static_cast<std::uint32_t>(found);
}

struct PedalRun {
  PedalPorts ports;
  std::unique_ptr<UpdateSession> session;
  bool started = false;
};

PortLists CurrentLists(midi::MidiDriver& driver) {
  midi::CMidiInPort inPort(driver);
  midi::CMidiOutPort outPort(driver);
  return ReadPortLists(inPort, outPort);
}

}  // namespace

int ListPedals(midi::MidiDriver& driver, std::FILE* out) {
  PrintPairing(out, PairPorts(CurrentLists(driver)));
  return kExitCompleted;
}

int RunAll(midi::MidiDriver& driver, const std::vector<const sim::SimulatedPedal*>& pedals,
           const BatchSettings& settings, std::FILE* out, std::FILE* err) {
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
  midi::ThreadTimerService timers;  // one thread per pedal's timer

  const auto defer = [&settings](bool on) {
    if (settings.deferTermination) {
      settings.deferTermination(on);
    }
  };

  // Declared after the view and the timer service: the sessions go first.
  std::vector<PedalRun> runs;
  defer(true);
  for (std::size_t row = 0; row < pairing.pedals.size(); ++row) {
    PedalRun run;
    run.ports = pairing.pedals[row];
    run.session = std::make_unique<UpdateSession>(driver, timers, view.Observer(row), settings.times);
    run.session->StartDispatcher();  // ticking from the start, as in the dialog
    // The lists are read again: a port that went away since the pairing
    // must not shift another pedal's port into its place.
    const PortLists now = ReadPortLists(run.session->InPort(), run.session->OutPort());
    const PortsOpened opened = run.session->OpenPorts(CurrentDevice(now.out, run.ports.outName),
                                                      CurrentDevice(now.in, run.ports.inName));
    run.started = opened == PortsOpened::kOpened && run.session->StartWorker();
    runs.push_back(std::move(run));
  }

  int interruptedBy = 0;
  auto nextDraw = std::chrono::steady_clock::now();
  for (;;) {
    bool running = false;
    for (const PedalRun& run : runs) {
      running = running || (run.started && !run.session->WaitForEnd(std::chrono::milliseconds(0)));
    }
    if (!running) {
      break;
    }
    if (std::chrono::steady_clock::now() >= nextDraw) {
      view.Draw();
      nextDraw = std::chrono::steady_clock::now() + kDrawInterval;
    }
    const int signal = settings.waitForTermination(kWaitSlice);
    if (signal == 0 || interruptedBy != 0) {
      continue;  // a second request does not come here: it ends the program
    }
    interruptedBy = signal;
    for (PedalRun& run : runs) {
      run.session->Abort();  // as each dialog's closing does
    }
  }
  if (interruptedBy == 0) {
    // Every run has ended: a request while the ports close ends the program at once.
    defer(false);
  }
  for (PedalRun& run : runs) {
    run.session->End();
  }
  view.Finish();

  std::vector<PedalResult> results;
  bool anyFailed = false;
  bool anyMismatch = false;
  for (std::size_t row = 0; row < runs.size(); ++row) {
    const PedalRun& run = runs[row];
    PedalResult result{labels[row], PedalResult::End::kFailed, {}};
    const RunOutcome outcome = run.session->Outcome();
    switch (outcome.kind) {
      case RunOutcome::Kind::kCompleted: {
        result.end = PedalResult::End::kCompleted;
        const std::size_t index = static_cast<std::size_t>(run.ports.number - 1);
        if (index < pedals.size() && pedals[index] != nullptr) {
          const sim::VerifyResult verified = pedals[index]->Verify();
          result.text = verified.line;
          anyMismatch = anyMismatch || !verified.ok;
        }
        break;
      }
      case RunOutcome::Kind::kFailed:
        result.text = LoadMessageText(outcome.textNumber);
        break;
      case RunOutcome::Kind::kAborted:
        result.end = PedalResult::End::kInterrupted;
        break;
      case RunOutcome::Kind::kNotEnded:
        // Its ports did not open (the box said which), or no worker started.
        result.text = view.LastError(row) != 0 ? LoadMessageText(view.LastError(row)) : "not started";
        break;
    }
    anyFailed = anyFailed || result.end != PedalResult::End::kCompleted;
    results.push_back(std::move(result));
  }
  BatchView::PrintSummary(out, results);

  if (interruptedBy != 0) {
    std::fprintf(err, "kv-update: interrupted; every update was abandoned\n");
    return kExitInterruptedBase + interruptedBy;
  }
  if (anyFailed) {
    return kExitUpdateFailed;
  }
  if (anyMismatch) {
    return kExitFlashMismatch;
  }
  return pairing.skipped.empty() ? kExitCompleted : kExitPortsSkipped;
}

}  // namespace kv::cli
