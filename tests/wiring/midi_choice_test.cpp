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
  MidiChoice simulated = ChooseMidi();
  ASSERT_TRUE(simulated.driver);
  EXPECT_TRUE(simulated.timers);
  midi::CMidiOutPort out(*simulated.driver);
  char name[40] = {};
  ASSERT_EQ(out.GetDeviceCount(), 1u);
  out.GetDeviceName(0, name);
  EXPECT_STREQ(name, "TARVO KV Series");
  // Nothing written yet: the check says the flash does not hold the images.
  ASSERT_EQ(simulated.flashChecks.size(), 1u);
  const FlashCheckResult flash = simulated.flashChecks.front()();
  EXPECT_FALSE(flash.ok);
  EXPECT_FALSE(flash.line.empty());

  for (const char* other : {"alsa", static_cast<const char*>(nullptr)}) {
    SetEnvironment("KV_MIDI", other);
    const MidiChoice platform = ChooseMidi();
    EXPECT_TRUE(platform.flashChecks.empty());
    EXPECT_TRUE(platform.timers);
  }
}

}  // namespace
}  // namespace kv
