// Simulated pedals as a MIDI backend: the driver a program talks to when it
// updates simulated pedals instead of the system's (kv-update --simulate,
// KV_MIDI=sim through wiring/midi_choice.h, the tests and the benchmark).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/midi_driver.h"
#include "sim/scenario.h"
#include "sim/simulated_pedal.h"

namespace kv::sim {

struct MidiBackend {
  // Null when no driver could be made. For the simulated backend it keeps
  // the pedal alive for as long as anyone holds it.
  std::shared_ptr<midi::MidiDriver> driver;
  // The pedal behind `driver`, or null for the platform's devices.
  std::shared_ptr<SimulatedPedal> pedal;
  // Every simulated pedal behind `driver`, pedal 1 (the same as `pedal`) first.
  std::vector<std::shared_ptr<SimulatedPedal>> pedals;
};

// A simulated pedal with `scenario`; no driver, with `error` set, when its
// transcript cannot be created.
MidiBackend SimulatedBackend(const Scenario& scenario, std::string& error);

// One simulated pedal per scenario, each in a loopback driver of its own (so
// one pedal's late answers never hold up another's), in one numbering. Pedal
// n's ports carry the name the n-th copy of the dialog preselects: "TARVO KV
// Series", "TARVO KV Series (2)", ...
MidiBackend SimulatedBackend(const std::vector<Scenario>& scenarios, std::string& error);

}  // namespace kv::sim
