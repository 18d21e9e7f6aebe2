// Which MIDI devices a program talks to: the platform's, or, when the
// environment variable KV_MIDI is "sim", the ports of a simulated pedal in
// the same process. The variable is a platform choice, like a display
// setting, not a setting of the updater. Every program makes this choice in
// its main, through here; the simulator only supplies the simulated pedal.
#pragma once

#include "sim/midi_backend.h"

namespace kv {

constexpr const char* kMidiBackendVariable = "KV_MIDI";
constexpr const char* kSimulatedBackendValue = "sim";

// KV_MIDI=sim: a simulated pedal with the default scenario; otherwise the
// platform's driver.
sim::MidiBackend SelectMidiBackend();

bool SimulatedBackendRequested();

}  // namespace kv
