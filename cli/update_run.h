// One update run from the command line, in an update session as the dialog
// runs one: the reply dispatcher ticking from the start, the ports chosen
// and opened as Execute opens them, then the worker. The main thread waits
// for the run's end and for termination signals; the exit status comes from
// how the run ended. The driver and the timer service are the program's
// choice, made in its main.
#pragma once

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/interrupt_rule.h"
#include "midi/drivers/midi_driver.h"
#include "midi/timer_service.h"
#include "wiring/midi_choice.h"

namespace kv::cli {

// Returns the exit status (cli/exit_codes.h). `flashCheck` checks the flash
// of the simulated pedal behind `driver` once the run has completed; empty
// for real ports. Interrupts follow
// cli/interrupt_rule.h.
int RunOnePedal(const CliOptions& options, midi::MidiDriver& driver, midi::TimerService& timers,
                const FlashCheck& flashCheck, InterruptSource& interrupts, std::FILE* out, std::FILE* err);

// --list: the ports, numbered. Returns the exit status.
int ListPorts(midi::MidiDriver& driver, std::FILE* out);

}  // namespace kv::cli
