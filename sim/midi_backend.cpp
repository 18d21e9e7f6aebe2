/*
 * Builds a MidiBackend from scenarios: one simulated pedal whose own driver is returned directly,
 * or several whose drivers are joined in a CombinedDriver. Each driver is an aliasing shared_ptr
 * into its pedal, so the pedal lives while its driver is held.
 */
#include "sim/midi_backend.h"

#include <cstdio>

#include "engine/message_texts.h"
#include "midi/drivers/combined_driver.h"

namespace kv::sim {

MidiBackend SimulatedBackend(const Scenario& scenario, std::string& error) {
  std::shared_ptr<SimulatedPedal> pedal = SimulatedPedal::Create(scenario, error);
  if (!pedal) {
    // A failed pedal yields an empty backend, with `error` as Create left it.
    return {};
  }
  // The driver shares ownership of the whole pedal.
  std::shared_ptr<midi::MidiDriver> driver(pedal, &pedal->Driver());
  return {std::move(driver), pedal, {pedal}};
}

MidiBackend SimulatedBackend(const std::vector<Scenario>& scenarios, std::string& error) {
  // A single scenario skips the combined driver, so its ports keep the plain name.
  if (scenarios.size() == 1) {
    return SimulatedBackend(scenarios.front(), error);
  }
  MidiBackend backend;
  std::vector<midi::CombinedDriver::Member> members;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    std::string name = kSimulatedPortName;
    // Only pedals after the first get a number: index 2 is named with 3 through
    // NumberedPortNameFormat.
    if (i > 0) {
      char numbered[64];
      std::snprintf(numbered, sizeof numbered, NumberedPortNameFormat, kSimulatedPortName,
                    static_cast<int>(i + 1));
      name = numbered;
    }
    std::shared_ptr<SimulatedPedal> pedal = SimulatedPedal::Create(scenarios[i], error, name);
    if (!pedal) {
      // One failed pedal abandons the whole backend, releasing those already made.
      return {};
    }
    // Each member shares ownership of its whole pedal.
    members.push_back({"sim", std::shared_ptr<midi::MidiDriver>(pedal, &pedal->Driver())});
    backend.pedals.push_back(std::move(pedal));
  }
  backend.pedal = backend.pedals.front();
  backend.driver = std::make_shared<midi::CombinedDriver>(std::move(members));
  return backend;
}

}  // namespace kv::sim
