// kv-update's options for several simulated pedals: which scenario each
// pedal gets, and the command lines that are refused.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::cli {
namespace {

// Options given before the first --sim-pedal set the scenario shared by every pedal, and each
// later option goes to the pedal named by the last --sim-pedal. Here the delay of 3 reaches all
// five pedals, 11 goes to pedal 2 only, silent and the chunk status go to pedal 4 only, and
// "--sim-pedal=2" is accepted in its "=" form.
TEST(PedalScenarioOptions, OptionsBeforeAnySimPedalAreForAllThoseAfterForOne) {
  const std::vector<const char*> args = {"--simulate",
                                         "--all",
                                         "--sim-reply-delay-ms",
                                         "3",
                                         "--sim-pedals",
                                         "5",
                                         "--sim-pedal",
                                         "2",
                                         "--sim-update-mode-status",
                                         "11",
                                         "--sim-pedal",
                                         "4",
                                         "--sim-silent",
                                         "--sim-chunk-status",
                                         "5:3:7",
                                         "--sim-pedal=2",
                                         "--sim-model",
                                         "0x58"};
  CliOptions options;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(args, options, error)) << error;
  EXPECT_TRUE(options.all);
  std::vector<sim::Scenario> scenarios;
  ASSERT_TRUE(PedalScenarios(options, scenarios, error)) << error;
  ASSERT_EQ(scenarios.size(), 5u);

  sim::Scenario common;
  common.replyDelayMs = 3;
  sim::Scenario second = common;
  second.updateModeStatus = 11;
  // Because pedal 2 is named a second time, the model lands on the same scenario that already
  // holds status 11, so the result is one scenario with both values.
  second.model = 0x58;  // a second --sim-pedal 2 adds to the first
  sim::Scenario fourth = common;
  fourth.silent = true;
  // The text "5:3:7" is expected to parse into exactly this entry, with false in its second field.
  fourth.chunkFaults = {{5, false, 3, 7}};
  // The scenarios come back in pedal order 1 to 5. Pedals 1, 3 and 5 were never named, so they
  // must equal the common scenario exactly.
  EXPECT_EQ(scenarios, (std::vector<sim::Scenario>{common, second, common, fourth, common}));
}

TEST(PedalScenarioOptions, RefusedCommandLines) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
  };
  // Both ends of the 1 to 20 range are refused. The byte limit is 0 to 127, so 0x80 (128) fails,
  // while 0x58 in the first test passes, which shows that hex is accepted.
  const Case cases[] = {
      {{"--simulate", "--sim-pedals", "21"}, "--sim-pedals needs a number from 1 to 20, got '21'"},
      {{"--simulate", "--sim-pedals", "0"}, "--sim-pedals needs a number from 1 to 20, got '0'"},
      {{"--simulate", "--sim-pedal"}, "--sim-pedal needs a value"},
      {{"--simulate", "--sim-pedal", "1", "--sim-model", "0x80"},
       "--sim-model: BYTE must be a number from 0 to 127, got '0x80'"},
      {{"--sim-pedals", "2"}, "the --sim-* options need --simulate"},
      {{"--simulate", "--all", "--in", "0"},
       "--all finds every pedal's ports itself; it takes no --in or --out"},
      {{"--simulate", "--sim-pedals", "3", "--sim-pedal", "4", "--sim-silent"},
       "--sim-pedal 4: there are only 3 simulated pedals (see --sim-pedals)"},
      {{"--simulate", "--transcript", "t.txt", "--sim-pedals", "2"},
       "--transcript for several simulated pedals needs --sim-pedal before it: one file per pedal"},
      {{"--simulate", "--sim-pedals", "2", "--sim-pedal", "1", "--transcript", "t.txt", "--sim-pedal", "2",
        "--transcript", "t.txt"},
       "--transcript 't.txt' is given for two pedals"},
  };
  for (const Case& c : cases) {
    CliOptions options;
    std::string error;
    std::vector<sim::Scenario> scenarios;
    // The && runs PedalScenarios only when parsing succeeded, so `error` holds the text of
    // whichever stage refused first. The case does not care which stage that was.
    const bool ok = ParseCommandLine(c.args, options, error) && PedalScenarios(options, scenarios, error);
    // The expected text is streamed so that a failure names its case.
    EXPECT_FALSE(ok) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kv::cli
