/*
 * Builds a MIDI choice from simulated pedals: their driver, the platform timer service and one
 * flash check per pedal, in the backend's pedal order.
 */
#include "cli/simulated_choice.h"

#include <memory>

#include "midi/drivers/platform_timer.h"
#include "sim/midi_backend.h"

namespace kv::cli {

MidiChoice SimulatedChoice(const std::vector<sim::Scenario>& scenarios, std::string& error) {
  sim::MidiBackend backend = sim::SimulatedBackend(scenarios, error);
  MidiChoice choice;
  if (!backend.driver) return choice;
  choice.driver = backend.driver;
  choice.timers = midi::CreatePlatformTimerService();
  for (const std::shared_ptr<sim::SimulatedPedal>& pedal : backend.pedals) {
    // The check holds the pedal's shared pointer, so the pedal lives as long as the check.
    choice.flashChecks.push_back([pedal] {
      const sim::VerifyResult verified = pedal->Verify();
      return FlashCheckResult{verified.ok, verified.line};
    });
  }
  return choice;
}

}  // namespace kv::cli
