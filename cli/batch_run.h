// kv-update --all: every pedal the pairing finds, updated at once, each in
// an update session of its own (its own ports, 1 ms timer and worker, and a
// thread that makes the session's one call) exactly as one copy of the
// dialog runs it, so texts and log lines are the dialog's. The calling
// thread draws the view and waits for the runs' ends and for termination
// requests; a request abandons every run as closing its dialog would.
#pragma once

#include <cstdio>
#include <vector>

#include "cli/interrupt_rule.h"
#include "engine/protocol_times.h"
#include "midi/drivers/midi_driver.h"
#include "midi/timer_service.h"
#include "wiring/midi_choice.h"

namespace kv::cli {

struct BatchSettings {
  ProtocolTimes times = kProductionTimes;
  bool redrawInPlace = false;
};

// Returns the exit status (cli/exit_codes.h). `flashChecks[n - 1]`, where
// there is one, checks the flash of the simulated pedal behind pedal n's
// ports once its run has completed. Interrupts follow cli/interrupt_rule.h.
int RunAll(midi::MidiDriver& driver, midi::TimerService& timers, const std::vector<FlashCheck>& flashChecks,
           const BatchSettings& settings, InterruptSource& interrupts, std::FILE* out, std::FILE* err);

// --list --all: the pairs --all would update. Returns the exit status.
int ListPedals(midi::MidiDriver& driver, std::FILE* out);

}  // namespace kv::cli
