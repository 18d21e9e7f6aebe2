/*
 * Wraps each program's option reader in a fresh options object and returns only whether it
 * accepted the line, with the reason left in `error`; the parsed options are thrown away.
 * kv-update's line must also yield pedal scenarios, and accepted page parameters must leave the
 * pedal count in bounds.
 */
#include "tests/fuzz/option_entry_points.h"

#include <vector>

#include "bench/bench_options.h"
#include "cli/cli_options.h"
#include "sim/page_parameters.h"
#include "sim/pedal_sim_options.h"
#include "sim/scenario.h"
#include "tests/fuzz/fuzz_input.h"

namespace kv::fuzz {

// Accepted only if the parsed options also produce pedal scenarios; those scenarios are discarded.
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
  sim::PedalSimOptions options;
  return sim::ReadPedalSimOptions(args, options, error);
}

bool ReadPageParameters(std::span<const char* const> args, std::string& error) {
  sim::PageSimulation simulation;
  // The pedal-count bound is checked only on lines the reader accepts.
  if (!sim::ReadPageParameters(args, simulation, error)) return false;
  // The page makes as many pedals as it is told: the reader keeps the bounds.
  KV_FUZZ_CHECK(simulation.pedals >= 1 && simulation.pedals <= sim::kMaxPagePedals);
  return true;
}

}  // namespace kv::fuzz
