// Which MIDI devices a program talks to: the platform's, or, when the
// environment variable KV_MIDI is "sim", the ports of a simulated pedal in
// the same process. The variable is a platform choice, like a display
// setting, not a setting of the updater. Every program makes this choice in
// its main, through here; the simulator only supplies the simulated pedal,
// and none of its types appears here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/midi_driver.h"
#include "midi/timer_service.h"

namespace kv {

constexpr const char* kMidiBackendVariable = "KV_MIDI";
constexpr const char* kSimulatedBackendValue = "sim";

// Whether a simulated pedal's flash holds the four firmware images, and the
// line that says so.
struct FlashCheckResult {
  bool ok = false;
  std::string line;
};
// Checks a simulated pedal's flash; callable from any thread once its run
// has ended.
using FlashCheck = std::function<FlashCheckResult()>;

// What a program's dialog or run talks to.
struct MidiChoice {
  // Null when no MIDI service is available. For a simulated pedal it keeps
  // the pedal alive for as long as anyone holds it.
  std::shared_ptr<midi::MidiDriver> driver;
  // The platform's timer service; null when there is none.
  std::unique_ptr<midi::TimerService> timers;
  // One per simulated pedal behind `driver`, pedal 1 first; empty for the
  // platform's devices.
  std::vector<FlashCheck> flashChecks;
};

// KV_MIDI=sim: a simulated pedal with the default scenario; otherwise the
// platform's driver. The platform's timer either way.
MidiChoice ChooseMidi();

bool SimulatedBackendRequested();

}  // namespace kv
