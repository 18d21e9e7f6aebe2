/*
 * Runs the single-pedal update and the port listing. RunOnePedal chooses ports from lists read
 * through the session's own ports, and rejects unknown --out and --in values before anything is
 * opened. It then runs the session under an InterruptRule and maps the outcome to an exit status.
 * An interrupt is checked first, and the flash check runs only after a completed update.
 */
#include "cli/update_run.h"

#include "cli/busy_port_hint.h"
#include "cli/exit_codes.h"
#include "cli/interrupt_rule.h"
#include "cli/port_choice.h"
#include "cli/terminal_observer.h"
#include "cli/termination_watch.h"
#include "engine/run_outcome.h"
#include "engine/text_numbers.h"
#include "engine/update_session.h"

namespace kv::cli {

namespace {

void PortHint(std::FILE* err, const char* direction, const char* option,
              const std::optional<std::string>& value) {
  // With a value, the named port was not found; without one, no port carried a preferred name for
  // the preselection.
  if (value) {
    std::fprintf(err, "kv-update: no MIDI %s port '%s' (see --list)\n", direction, value->c_str());
  } else {
    std::fprintf(err,
                 "kv-update: no MIDI %s port carries a preferred name; choose one with %s (see --list)\n",
                 direction, option);
  }
}

}  // namespace

int ListPorts(midi::MidiDriver& driver, std::FILE* out) {
  midi::CMidiInPort inPort(driver);
  midi::CMidiOutPort outPort(driver);
  PrintPortLists(out, ReadPortLists(inPort, outPort));
  return kExitCompleted;
}

int RunOnePedal(const CliOptions& options, midi::MidiDriver& driver, midi::TimerService& timers,
                const FlashCheck& flashCheck, InterruptSource& interrupts, std::FILE* out, std::FILE* err) {
  TerminalObserver observer(out, err, IsTerminal(out));
  UpdateSession session(driver, timers, observer);

  const PortLists lists = ReadPortLists(session.InPort(), session.OutPort());
  // OUT is checked before IN below, so when both values are wrong only the OUT one is reported.
  const int outPosition = ChoosePort(lists.out, options.outPort);
  const int inPosition = ChoosePort(lists.in, options.inPort);
  // A name or number given on the command line that matches nothing is the
  // operator's slip, reported before anything is opened.
  if (options.outPort && outPosition < 0) {
    PortHint(err, "OUT", "--out", options.outPort);
    return kExitPortProblem;
  }
  if (options.inPort && inPosition < 0) {
    PortHint(err, "IN", "--in", options.inPort);
    return kExitPortProblem;
  }

  InterruptRule rule(interrupts);
  const RunOutcome outcome = session.Run(DeviceNumber(outPosition), DeviceNumber(inPosition), rule);
  // Ends the drawn line before any message below is printed.
  observer.Finish();

  // An interrupt takes precedence over whatever outcome the abandoned run returned.
  if (rule.InterruptedBy() != 0) {
    std::fprintf(err, "kv-update: interrupted; the update was abandoned\n");
    return kExitInterruptedBase + rule.InterruptedBy();
  }
  switch (outcome.kind) {
    case RunOutcome::Kind::kCompleted:
      break;
    case RunOutcome::Kind::kNotStarted:
      std::fprintf(err, "kv-update: the update could not be started\n");
      return kExitUpdateFailed;
    case RunOutcome::Kind::kFailed:
      // A port that did not open: its box has said so; a hint says why (another
      // program holds it) or how to choose one.
      if (outcome.textNumber == text::kCannotOpenOut || outcome.textNumber == text::kCannotOpenIn) {
        const bool outFailed = outcome.textNumber == text::kCannotOpenOut;
        if (outcome.PortBusy()) {
          PrintBusyPortHint(err);
        } else if ((outFailed ? outPosition : inPosition) < 0) {
          PortHint(err, outFailed ? "OUT" : "IN", outFailed ? "--out" : "--in",
                   outFailed ? options.outPort : options.inPort);
        }
        return kExitPortProblem;
      }
      return kExitUpdateFailed;
    case RunOutcome::Kind::kAborted:
    case RunOutcome::Kind::kNotEnded:
      return kExitUpdateFailed;
  }
  if (flashCheck) {
    const FlashCheckResult verified = flashCheck();
    // The check's line is printed whether it passes or fails; only a failed check changes the exit
    // status.
    std::fprintf(out, "%s\n", verified.line.c_str());
    std::fflush(out);
    if (!verified.ok) {
      return kExitFlashMismatch;
    }
  }
  return kExitCompleted;
}

}  // namespace kv::cli
