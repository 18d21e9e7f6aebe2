#include "wiring/midi_choice.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "midi/drivers/platform_driver.h"

namespace kv {

bool SimulatedBackendRequested() {
  const char* value = std::getenv(kMidiBackendVariable);
  return value != nullptr && std::strcmp(value, kSimulatedBackendValue) == 0;
}

sim::MidiBackend SelectMidiBackend() {
  if (SimulatedBackendRequested()) {
    std::string unused;
    return sim::SimulatedBackend(sim::Scenario{}, unused);
  }
  return {std::shared_ptr<midi::MidiDriver>(midi::CreatePlatformMidiDriver()), nullptr, {}};
}

}  // namespace kv
