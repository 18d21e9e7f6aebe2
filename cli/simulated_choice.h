// kv-update --simulate: simulated pedals in this process in place of the
// system's MIDI devices, as a program's MIDI choice.
#pragma once

#include <string>
#include <vector>

#include "sim/scenario.h"
#include "wiring/midi_choice.h"

namespace kv::cli {

// One simulated pedal per scenario, numbered as sim/midi_backend.h numbers
// them, with the platform's timer and a flash check per pedal. No driver,
// with `error` set, when a transcript cannot be created.
MidiChoice SimulatedChoice(const std::vector<sim::Scenario>& scenarios, std::string& error);

}  // namespace kv::cli
