// The driver a program chooses in its main: KV_MIDI=sim puts a simulated
// pedal with the default scenario in place of the platform's devices, any
// other value or none the platform's driver.
#include "wiring/midi_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "midi/midi_out_port.h"

namespace kv {
namespace {

// Sets (or, with null, removes) an environment variable of this process.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

TEST(MidiChoice, KvMidiSimChoosesTheSimulatedPedal) {
  SetEnvironment("KV_MIDI", "sim");
  sim::MidiBackend simulated = SelectMidiBackend();
  ASSERT_TRUE(simulated.driver);
  ASSERT_TRUE(simulated.pedal);
  EXPECT_EQ(simulated.pedal->Model().GetScenario(), sim::Scenario{});
  midi::CMidiOutPort out(*simulated.driver);
  char name[40] = {};
  ASSERT_EQ(out.GetDeviceCount(), 1u);
  out.GetDeviceName(0, name);
  EXPECT_STREQ(name, sim::kSimulatedPortName);

  SetEnvironment("KV_MIDI", "alsa");
  EXPECT_FALSE(SelectMidiBackend().pedal);
  SetEnvironment("KV_MIDI", nullptr);
  EXPECT_FALSE(SelectMidiBackend().pedal);
}

}  // namespace
}  // namespace kv
