#include "tests/fuzz/option_entry_points.h"

#include <cstdint>
#include <vector>

#include "bench/bench_options.h"
#include "cli/cli_options.h"
#include "sim/scenario.h"

namespace kv::fuzz {

bool ReadUpdateOptions(std::span<const char* const> args, std::string& error) {
  cli::CliOptions options;
  if (!cli::ParseCommandLine(args, options, error)) return false;
  std::vector<sim::Scenario> scenarios;
  return cli::PedalScenarios(options, scenarios, error);
}

bool ReadBenchOptions(std::span<const char* const> args, std::string& error) {
  bench::BenchOptions options;
  return bench::ParseBenchOptions(args, options, error);
}

bool ReadPedalSimOptions(std::span<const char* const> args, std::string& error) {
  sim::Scenario scenario;
  for (std::size_t i = 0; i < args.size();) {
    const std::size_t before = i;
    if (sim::ParseScenarioOption(args, i, scenario, error) != sim::OptionResult::kConsumed) return false;
    if (i <= before) return false;  // a reader that takes nothing would never end
  }
  return true;
}

bool ReadPageParameters(std::span<const char* const> args, std::string& error) {
  constexpr std::uint64_t kMaxSimulatedPedals = 20;
  sim::Scenario scenario;
  std::uint64_t pedals = 1;
  for (std::size_t i = 0; i < args.size();) {
    const std::string arg = args[i];
    if (arg.rfind("--pedals=", 0) == 0) {
      if (!sim::ParseNumber(arg.substr(9), kMaxSimulatedPedals, pedals) || pedals == 0) return false;
      ++i;
      continue;
    }
    const std::size_t before = i;
    if (sim::ParseScenarioOption(args, i, scenario, error) != sim::OptionResult::kConsumed) return false;
    if (i <= before) return false;
  }
  return pedals >= 1 && pedals <= kMaxSimulatedPedals;
}

}  // namespace kv::fuzz
