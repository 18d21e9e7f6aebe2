// The scenario options as every host of the simulator parses them.
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::sim {
namespace {

// Parses all of `args` as scenario options; returns the first error, or "".
std::string ParseAll(std::vector<const char*> args, Scenario& scenario) {
  // Calls ParseScenarioOption repeatedly from index 0. The loop relies on each kConsumed result
  // moving i past the option and any value it took.
  std::string error;
  std::size_t i = 0;
  while (i < args.size()) {
    switch (ParseScenarioOption(args, i, scenario, error)) {
      case OptionResult::kConsumed:
        break;
      case OptionResult::kNotScenarioOption:
        // args[i] is still the argument that was not recognised, since a refusal leaves i where it
        // was.
        return std::string("not a scenario option: ") + args[i];
      case OptionResult::kError:
        // An error result with no message is reported as such, so a case expecting some text fails
        // visibly.
        return error.empty() ? "empty error" : error;
    }
  }
  return "";
}

// Values are taken either from the next argument or after '=', and numbers in decimal or with a 0x
// prefix; the expected values below show 0x10 becoming 16.
TEST(ScenarioOptions, ValidOptionsFillTheScenario) {
  Scenario s;
  ASSERT_EQ(ParseAll({"--sim-model",
                      "0x58",
                      "--sim-update-mode-status=11",
                      "--sim-silent",
                      "--sim-chunk-status",
                      "5:8:3",
                      "--sim-drop-chunk",
                      "1907:2",
                      "--sim-chunk-status",
                      "0x5:3:1",
                      "--sim-erase-status",
                      "4:7:6",
                      "--sim-drop-erase",
                      "0",
                      "--sim-no-finish-reply",
                      "--sim-reply-delay-ms",
                      "250",
                      "--transcript",
                      "out.txt",
                      "--sim-late-chunk",
                      "3:1500",
                      "--sim-late-chunk=3:1",
                      "--sim-late-erase",
                      "4:60000",
                      "--sim-late-finish",
                      "0x10",
                      "--sim-flood-requests",
                      "500",
                      "--sim-slow-from-chunk",
                      "10:5",
                      "--sim-slow-from-erase",
                      "2:40",
                      "--sim-extra-status-chunk",
                      "1907:0",
                      "--sim-extra-status-erase",
                      "3:8",
                      "--sim-twice-chunk",
                      "7:0",
                      "--sim-twice-erase",
                      "1:700",
                      "--sim-twice-update-mode",
                      "700",
                      "--sim-junk-before-answers",
                      "200000"},
                     s),
            "");
  Scenario expected;
  expected.model = 0x58;
  expected.updateModeStatus = 11;
  expected.silent = true;
  // --sim-chunk-status and --sim-drop-chunk both append to chunkFaults in the order given. A drop
  // stores status 0 with its drop flag set, and the same index 5 may appear twice.
  expected.chunkFaults = {{5, false, 8, 3}, {1907, true, 0, 2}, {5, false, 3, 1}};
  // --sim-drop-erase takes an index only and stores the count kForever.
  expected.eraseFaults = {{4, false, 7, 6}, {0, true, 0, kForever}};
  expected.noFinishReply = true;
  expected.replyDelayMs = 250;
  // --transcript is parsed as a scenario option too, although it lacks the --sim- prefix.
  expected.transcriptPath = "out.txt";
  // Repeated --sim-late-chunk entries for index 3 are both kept, not merged.
  expected.lateChunks = {{3, 1500}, {3, 1}};
  expected.lateErases = {{4, 60000}};
  expected.lateFinishMs = 16;
  expected.floodRequestsPerSecond = 500;
  expected.slowFromChunk = {{10, 5}};
  expected.slowFromErase = {{2, 40}};
  expected.extraChunkStatus = {{1907, 0}};
  expected.extraEraseStatus = {{3, 8}};
  expected.twiceChunk = {{7, 0}};
  expected.twiceErase = {{1, 700}};
  expected.twiceUpdateModeMs = {700};
  expected.junkBytes = 200000;
  // Comparing whole scenarios also checks that no other field moved from its default.
  EXPECT_EQ(s, expected);

  Scenario defaults;
  EXPECT_EQ(defaults.model, 0x5F);
  // Decimal 95 is 0x5F, the default, so the model byte is unchanged.
  EXPECT_EQ(ParseAll({"--sim-model", "95"}, defaults), "");
  EXPECT_EQ(defaults.model, 0x5F);
}

TEST(ScenarioOptions, MalformedValuesAreRefusedWithAMessageNamingTheOption) {
  // Each case gives arguments and a text the error must contain. Hex needs the 0x prefix, so '5F'
  // is refused, as are '0x' alone, a sign, an empty value, a space inside a field, the wrong
  // number of fields and a count too large to parse.
  struct Case {
    std::vector<const char*> args;
    const char* messagePart;
  };
  // Limits the cases pin down: BYTE 0..127, chunk INDEX 0..1907, erase INDEX 0..4, and MS 1..60000
  // for lateness and slowness. Reply delay and the twice-update-mode pause take 0..60000, junk
  // BYTES 3..1000000, and COUNT starts at 1.
  const Case cases[] = {
      {{"--sim-model"}, "--sim-model needs a value"},
      {{"--sim-model", "0x80"}, "--sim-model: BYTE must be a number from 0 to 127, got '0x80'"},
      {{"--sim-model", "5F"}, "got '5F'"},
      {{"--sim-model", "0x"}, "got '0x'"},
      {{"--sim-model", "-1"}, "got '-1'"},
      {{"--sim-model", ""}, "got ''"},
      {{"--sim-update-mode-status", "256"}, "--sim-update-mode-status: N must be"},
      {{"--sim-chunk-status", "5:8"}, "--sim-chunk-status needs INDEX:STATUS:COUNT, got '5:8'"},
      {{"--sim-chunk-status", "5:8:3:1"}, "needs INDEX:STATUS:COUNT"},
      {{"--sim-chunk-status", "1908:8:1"}, "INDEX must be a number from 0 to 1907, got '1908'"},
      {{"--sim-chunk-status", "5:8:0"}, "COUNT must be a number from 1 to"},
      {{"--sim-chunk-status", "5: 8:1"}, "got ' 8'"},
      {{"--sim-drop-chunk", "5"}, "--sim-drop-chunk needs INDEX:COUNT"},
      {{"--sim-drop-chunk", "5:99999999999999999999"}, "COUNT must be"},
      {{"--sim-erase-status", "5:1:1"}, "INDEX must be a number from 0 to 4"},
      {{"--sim-drop-erase", "0:1"}, "--sim-drop-erase needs INDEX"},
      {{"--sim-reply-delay-ms", "60001"}, "N must be a number from 0 to 60000"},
      {{"--sim-late-chunk", "3"}, "--sim-late-chunk needs INDEX:MS, got '3'"},
      {{"--sim-late-chunk", "3:0"}, "--sim-late-chunk: MS must be a number from 1 to 60000, got '0'"},
      {{"--sim-late-chunk", "1908:5"}, "INDEX must be a number from 0 to 1907"},
      {{"--sim-late-erase", "5:10"}, "--sim-late-erase: INDEX must be a number from 0 to 4"},
      {{"--sim-late-erase", "1:60001"}, "MS must be a number from 1 to 60000"},
      {{"--sim-late-finish", "0"}, "--sim-late-finish: MS must be a number from 1 to 60000, got '0'"},
      {{"--sim-late-finish"}, "--sim-late-finish needs a value"},
      {{"--sim-flood-requests", "0"}, "--sim-flood-requests: PER_SECOND must be a number from 1 to 100000"},
      {{"--sim-silent=1"}, "--sim-silent takes no value"},
      {{"--transcript", ""}, "--transcript needs a file name"},
      {{"--sim-slow-from-chunk", "3:0"}, "--sim-slow-from-chunk: MS must be a number from 1 to 60000"},
      {{"--sim-slow-from-erase", "5:10"}, "--sim-slow-from-erase: INDEX must be a number from 0 to 4"},
      {{"--sim-extra-status-chunk", "3"}, "--sim-extra-status-chunk needs INDEX:STATUS"},
      {{"--sim-extra-status-erase", "1:128"}, "STATUS must be a number from 0 to 127"},
      {{"--sim-twice-chunk", "1908:0"}, "INDEX must be a number from 0 to 1907"},
      {{"--sim-twice-update-mode", "60001"}, "MS must be a number from 0 to 60000"},
      {{"--sim-junk-before-answers", "2"}, "BYTES must be a number from 3 to 1000000"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const std::string error = ParseAll(c.args, s);
    // Only a substring is required, so a case may name just the part of the message it cares
    // about. The first argument identifies the case when it fails.
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.args[0] << " gave: " << error;
  }
}

TEST(ScenarioOptions, OtherArgumentsAreLeftToTheProgram) {
  // Arguments that merely start like an option, such as --sim-models or --sim, are not scenario
  // options.
  for (const char* arg : {"--simulate", "--sim-models", "--sim", "-h", "file"}) {
    std::vector<const char*> args{arg, "1"};
    std::size_t i = 0;
    Scenario s;
    std::string error;
    EXPECT_EQ(ParseScenarioOption(args, i, s, error), OptionResult::kNotScenarioOption) << arg;
    // A refused argument leaves i unchanged, so the program's own parser can take it from there.
    EXPECT_EQ(i, 0u);
  }
}

}  // namespace
}  // namespace kv::sim
