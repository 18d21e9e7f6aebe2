/*
 * Chooses the MIDI driver from the environment: the platform's driver, or a simulated pedal with
 * the default scenario. A platform timer service is made in both cases. For the simulated pedal, a
 * flash check is added that captures the pedal's shared pointer, which keeps the pedal alive for
 * as long as the check exists.
 */
#include "wiring/midi_choice.h"

#include <cstdlib>
#include <cstring>

#include "midi/drivers/platform_driver.h"
#include "midi/drivers/platform_timer.h"
#include "sim/midi_backend.h"

namespace kv {

bool SimulatedBackendRequested() {
  const char* value = std::getenv(kMidiBackendVariable);
  // Only an exact match selects the simulator; "SIM" or an unset variable gives the platform.
  return value != nullptr && std::strcmp(value, kSimulatedBackendValue) == 0;
}

MidiChoice ChooseMidi() {
  MidiChoice choice;
  choice.timers = midi::CreatePlatformTimerService();
  if (!SimulatedBackendRequested()) {
    choice.driver = std::shared_ptr<midi::MidiDriver>(midi::CreatePlatformMidiDriver());
    return choice;
  }
  std::string unused;  // the default scenario writes no transcript
  sim::MidiBackend backend = sim::SimulatedBackend(sim::Scenario{}, unused);
  choice.driver = backend.driver;
  // A backend without a pedal adds no flash check.
  if (std::shared_ptr<const sim::SimulatedPedal> pedal = backend.pedal) {
    choice.flashChecks.push_back([pedal] {
      const sim::VerifyResult verified = pedal->Verify();
      return FlashCheckResult{verified.ok, verified.line};
    });
  }
  return choice;
}

}  // namespace kv
