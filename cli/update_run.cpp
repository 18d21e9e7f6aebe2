#include "cli/update_run.h"

#include <chrono>
#include <cstdlib>

#include "cli/exit_codes.h"
#include "cli/port_choice.h"
#include "cli/terminal_observer.h"
#include "cli/termination_watch.h"
#include "engine/run_outcome.h"
#include "engine/update_session.h"
#include "midi/drivers/thread_timer_service.h"

namespace kv::cli {

namespace {

constexpr auto kSignalPollInterval = std::chrono::milliseconds(20);

// The device number for Open and SetDeviceIndex; -1 (nothing chosen) becomes
// a number no device has, as the dialog passes it.
std::uint32_t DeviceNumber(int position) { return static_cast<std::uint32_t>(position); }

void PortHint(std::FILE* err, const char* direction, const char* option,
              const std::optional<std::string>& value) {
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

int RunUpdate(const CliOptions& options, midi::MidiDriver& driver, const sim::SimulatedPedal* pedal,
              TerminationWatch& watch, std::FILE* out, std::FILE* err) {
  midi::ThreadTimerService timerService;
  TerminalObserver observer(out, err, IsTerminal(out));
  UpdateSession session(driver, timerService, observer);
  session.StartDispatcher();  // ticking from the start, as in the dialog

  const PortLists lists = ReadPortLists(session.InPort(), session.OutPort());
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

  switch (session.OpenPorts(DeviceNumber(outPosition), DeviceNumber(inPosition))) {
    case PortsOpened::kOutFailed:
      if (outPosition < 0) {
        PortHint(err, "OUT", "--out", options.outPort);
      }
      return kExitPortProblem;
    case PortsOpened::kInFailed:
      if (inPosition < 0) {
        PortHint(err, "IN", "--in", options.inPort);
      }
      return kExitPortProblem;
    case PortsOpened::kOpened:
      break;
  }

  watch.Defer(true);
  if (!session.StartWorker()) {
    watch.Defer(false);
    std::fprintf(err, "kv-update: the update could not be started\n");
    return kExitUpdateFailed;
  }
  int interruptedBy = 0;
  while (!session.WaitForEnd(std::chrono::milliseconds(0))) {
    const int signal = watch.WaitForTermination(kSignalPollInterval);
    if (signal == 0 || interruptedBy != 0) {
      continue;  // a second interrupt does not come here: it ends the program
    }
    interruptedBy = signal;
    // As the dialog's closing does: the worker ends at its next wait without
    // a report; closing the ports ends a send the device never takes.
    session.Abort();
  }
  if (interruptedBy == 0) {
    // The run has ended: an interrupt while the ports close (a service that
    // no longer answers may hold that up) ends the program at once.
    watch.Defer(false);
  }
  session.End();
  observer.Finish();

  const RunOutcome outcome = session.Outcome();
  if (interruptedBy != 0) {
    std::fprintf(err, "kv-update: interrupted; the update was abandoned\n");
    return kExitInterruptedBase + interruptedBy;
  }
  if (outcome.kind != RunOutcome::Kind::kCompleted) {
    return kExitUpdateFailed;
  }
  if (pedal != nullptr) {
    const sim::VerifyResult verified = pedal->Verify();
    std::fprintf(out, "%s\n", verified.line.c_str());
    std::fflush(out);
    if (!verified.ok) {
      return kExitFlashMismatch;
    }
  }
  return kExitCompleted;
}

}  // namespace kv::cli
