// One set of rules for every program's options, each read by the program's
// own reader: "--name=value" and "--name value", "-h" for --help, a flag
// that takes no value, a value that must be there, an unknown name; the
// page's address parameters by the same rules, named as the address names
// them.
#include "options/option_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "cli/cli_options.h"
#include "sim/page_parameters.h"
#include "sim/pedal_sim_options.h"

namespace kv {
namespace {

using Args = std::vector<const char*>;
using Reader = std::function<bool(const Args&, std::string&)>;

// A program's reader on fresh options, for a table of cases.
template <typename Options, bool (*Read)(std::span<const char* const>, Options&, std::string&)>
bool ReadWith(const Args& args, std::string& error) {
  Options options;
  return Read(args, options, error);
}
const Reader ReadKvUpdate = ReadWith<cli::CliOptions, cli::ParseCommandLine>;
const Reader ReadKvPedalSim = ReadWith<sim::PedalSimOptions, sim::ReadPedalSimOptions>;
const Reader ReadKvBench = ReadWith<bench::BenchOptions, bench::ParseBenchOptions>;
const Reader ReadPage = ReadWith<sim::PageSimulation, sim::ReadPageParameters>;

TEST(OptionRules, EveryProgramRefusesAndAcceptsAlike) {
  struct Case {
    const char* program;
    Reader read;
    Args args;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"kv-update", ReadKvUpdate, {"-h"}, ""},
      {"kv-update", ReadKvUpdate, {"--bogus"}, "unknown option '--bogus'"},
      {"kv-update", ReadKvUpdate, {"--in"}, "--in needs a value"},
      {"kv-update", ReadKvUpdate, {"--simulate", "--sim-model"}, "--sim-model needs a value"},
      {"kv-update", ReadKvUpdate, {"--list=1"}, "--list takes no value"},
      {"kv-update", ReadKvUpdate, {"--ins=2"}, "unknown option '--ins=2'"},
      {"kv-pedal-sim", ReadKvPedalSim, {"-h"}, ""},
      {"kv-pedal-sim", ReadKvPedalSim, {"--alsa=hw:1", "--sim-model=0x58"}, ""},
      {"kv-pedal-sim", ReadKvPedalSim, {"--bogus"}, "unknown option '--bogus'"},
      {"kv-pedal-sim", ReadKvPedalSim, {"--alsa"}, "--alsa needs a value"},
      {"kv-pedal-sim", ReadKvPedalSim, {"--alsa="}, "--alsa needs a device"},
      {"kv-pedal-sim", ReadKvPedalSim, {"--sim-silent=yes"}, "--sim-silent takes no value"},
      {"kv-bench", ReadKvBench, {"-h", "--quick"}, ""},
      {"kv-bench", ReadKvBench, {"--bogus"}, "unknown option '--bogus'"},
      {"kv-bench", ReadKvBench, {"--quick=1"}, "--quick takes no value"},
      // The page: "?sim&pedals=2&chunk-status=5:8:1&silent" as page.js hands it on.
      {"page", ReadPage, {"--pedals=2", "--sim-chunk-status=5:8:1", "--sim-silent"}, ""},
      {"page", ReadPage, {"--sim-bogus"}, "unknown parameter 'bogus'"},
      {"page", ReadPage, {"--sim-chunk-status"}, "chunk-status needs a value"},
      {"page", ReadPage, {"--sim-chunk-status=5:8"}, "chunk-status needs INDEX:STATUS:COUNT, got '5:8'"},
      {"page", ReadPage, {"--sim-model=0x80"}, "model: BYTE must be a number from 0 to 127, got '0x80'"},
      {"page", ReadPage, {"--sim-silent=1"}, "silent takes no value"},
      {"page", ReadPage, {"--pedals=21"}, "pedals must be 1 to 20"},
      // The page keeps its own transcript and writes no file.
      {"page", ReadPage, {"--sim-transcript=t.txt"}, "unknown parameter 'transcript=t.txt'"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = c.read(c.args, error);
    EXPECT_EQ(ok, c.error.empty()) << c.program << " " << c.args.front();
    EXPECT_EQ(error, c.error) << c.program << " " << c.args.front();
  }
}

TEST(OptionRules, AValueAfterAnEqualsSignOrAsTheNextWordIsTheSame) {
  for (const Args& args : {Args{"--in=2", "--out=Port A"}, Args{"--in", "2", "--out", "Port A"}}) {
    cli::CliOptions options;
    std::string error;
    ASSERT_TRUE(cli::ParseCommandLine(args, options, error)) << error;
    EXPECT_EQ(options.inPort, "2");
    EXPECT_EQ(options.outPort, "Port A");
  }
  for (const Args& args :
       {Args{"--alsa=hw:1,0", "--sim-model=0x58"}, Args{"--alsa", "hw:1,0", "--sim-model", "0x58"}}) {
    sim::PedalSimOptions options;
    std::string error;
    ASSERT_TRUE(sim::ReadPedalSimOptions(args, options, error)) << error;
    EXPECT_EQ(options.alsaDevice, "hw:1,0");
    EXPECT_EQ(options.scenario.model, 0x58);
  }
  // The next word is taken whatever it is, as "--in" would be a port's name.
  cli::CliOptions options;
  std::string error;
  ASSERT_TRUE(cli::ParseCommandLine(Args{"--out", "--in"}, options, error)) << error;
  EXPECT_EQ(options.outPort, "--in");
  EXPECT_FALSE(options.inPort);
}

TEST(OptionRules, ThePageReadsItsAddressIntoTheSameScenario) {
  sim::PageSimulation simulation;
  std::string error;
  ASSERT_TRUE(sim::ReadPageParameters(Args{"--pedals=2", "--sim-chunk-status=100:8:7", "--sim-silent"},
                                      simulation, error))
      << error;
  sim::Scenario expected;
  expected.chunkFaults = {{100, false, 8, 7}};
  expected.silent = true;
  EXPECT_EQ(simulation.pedals, 2u);
  EXPECT_EQ(simulation.scenario, expected);
}

}  // namespace
}  // namespace kv
