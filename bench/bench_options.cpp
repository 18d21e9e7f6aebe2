/*
 * Parses kv-bench's command line and builds its help text from the one option table, so the parser
 * and the help cannot disagree. ParseBenchOptions binds each row to its BenchOptions flag and
 * hands the arguments to the shared reader. BenchHelpText builds the help on its first call and
 * keeps it in a static, so the pointer it returns stays valid for the rest of the program.
 */
#include "bench/bench_options.h"

#include <cstddef>

#include "options/option_help.h"
#include "options/option_reader.h"

namespace kv::bench {

namespace {

// The parser and the help are both made from this table.
using BenchOption = options::Option<BenchOptions>;

// Each row gives an option's name, its help text and the setter that sets one BenchOptions flag; a
// new row shows up in both the parser and the help.
constexpr BenchOption kOptions[] = {
    {"--quick", nullptr,
     "fewer repetitions of the chunk figures, and batches of 1 and 5\n"
     "pedals only, the mixed one of 5 (every update still runs whole)",
     &options::SetFlag<&BenchOptions::quick>},
    {"--help", nullptr, "this text", &options::SetFlag<&BenchOptions::help>},
};
// Column passed to the table writer for the help texts; the longest name here, --quick, has 7
// characters.
constexpr std::size_t kHelpColumn = 11;

std::string MakeHelp() {
  std::string help =
      "Usage: kv-bench [--quick]\n"
      "Runs one whole firmware update against the in-process simulated pedal, with\n"
      "the production waits and the 1 ms dispatcher timer, then measures the host's\n"
      "chunk path on its own. Prints one figure a line, as 'name value unit':\n"
      "  exchanges              host message -> pedal answer exchanges in the nine plan steps\n"
      "  wall_ms                wall time of the whole update run\n"
      "  ms_per_exchange        wall time of the nine plan steps / their exchanges\n"
      "  cpu_ms                 CPU time of the process during the update run\n"
      "  peak_rss_kb            the process's peak resident memory\n"
      "  allocations_per_chunk  heap allocations while the host composes and sends one\n"
      "                         write-data message (no pedal attached)\n"
      "  pack_crc_ns_per_chunk  7-bit packing plus CRC-32 of one 2048-byte chunk\n"
      "Then N simulated pedals updated at once (N = 1, 5, 20), each in a run of its\n"
      "own as kv-update --all runs them:\n"
      "  batch_N_wall_ms                 wall time of the whole batch\n"
      "  batch_N_wall_ratio              that against one pedal alone (batch_1_wall_ms)\n"
      "  batch_N_cpu_us_per_exchange     the process's CPU time / all pedals' exchanges\n"
      "and the same for 20 pedals of both accepted models side by side (every even\n"
      "pedal reports 0x57, the others 0x5F), as batch_mixed_20_...\n"
      "\n";
  // The option rows sit between the usage text and the exit-status text.
  options::AppendOptionTable<BenchOption>(help, kOptions, kHelpColumn);
  help +=
      "\n"
      "Exit status: 0 when every update completed and every simulated pedal's\n"
      "flash matches the images, 1 otherwise, 2 for a usage error.\n";
  return help;
}

}  // namespace

bool ParseBenchOptions(std::span<const char* const> args, BenchOptions& into, std::string& error) {
  // False on an argument the table does not accept, with the reason in error; main then exits with
  // status 2.
  return options::ReadAll(args, options::kCommandLine, error, options::Bind(kOptions, into));
}

const char* BenchHelpText() {
  // Built on the first call only, and a static local's initialization is thread-safe; the string
  // never changes afterwards, so c_str stays valid.
  static const std::string help = MakeHelp();
  return help.c_str();
}

}  // namespace kv::bench
