/*
 * Turns kv-update's arguments into CliOptions. ParseCommandLine offers each argument first to the
 * two option tables, whose lambdas fill in the options, and otherwise to the simulator's scenario
 * parser through TakeScenarioOption. Before any --sim-pedal, scenario options go straight into
 * options.scenario. After one, they are checked on a scratch scenario and kept as words under that
 * pedal. PedalScenarios later replays those words onto each pedal's copy of the shared scenario.
 * HelpText is built from the same tables, so a new table entry appears both in parsing and in the
 * help.
 */
#include "cli/cli_options.h"

#include <cstdint>
#include <string_view>

#include "engine/message_texts.h"
#include "options/option_help.h"
#include "options/option_reader.h"

namespace kv::cli {

namespace {

// A --in/--out value: a port number or name.
bool PortValue(const char* name, const std::string& value, std::optional<std::string>& into,
               std::string& error) {
  // Only an empty value is rejected here; whether the number or name matches a port is decided
  // elsewhere.
  if (value.empty()) {
    error = std::string(name) + " needs a port number or name";
    return false;
  }
  into = value;
  return true;
}

// A pedal number from 1 to MaxInstances.
bool PedalNumber(const char* name, const std::string& value, int& into, std::string& error) {
  // The range text is built first, so an empty value and a malformed one get the same wording.
  const std::string range = std::string(name) + " needs a number from 1 to " + std::to_string(MaxInstances);
  if (value.empty()) {
    error = range;
    return false;
  }
  std::uint64_t parsed = 0;
  // Zero passes ParseNumber's upper limit, so the parsed < 1 check is what rejects "0".
  if (!sim::ParseNumber(value, static_cast<std::uint64_t>(MaxInstances), parsed) || parsed < 1) {
    error = range + ", got '" + value + "'";
    return false;
  }
  into = static_cast<int>(parsed);
  return true;
}

// kv-update's own options; the parser and the help are both made from the
// tables below and the scenario's.
using CliOption = kv::options::Option<CliOptions>;

// Each entry holds the name, a value placeholder (nullptr for a flag), the help text and the
// setter. The help lists the entries in this order.
constexpr CliOption kPortOptions[] = {
    {"--in", "PORT", "MIDI IN port: its number from --list, or its exact name",
     [](const char* n, const std::string& v, CliOptions& o, std::string& e) {
       return PortValue(n, v, o.inPort, e);
     }},
    {"--out", "PORT", "MIDI OUT port: likewise",
     [](const char* n, const std::string& v, CliOptions& o, std::string& e) {
       return PortValue(n, v, o.outPort, e);
     }},
    {"--list", nullptr,
     "list the MIDI IN and OUT ports, numbered, and exit;\n"
     "with --all, the pairs of ports --all would update",
     &kv::options::SetFlag<&CliOptions::list>},
    {"--all", nullptr,
     "update every connected pedal at once: each pair of an\n"
     "IN and an OUT port carrying the same preferred name,\n"
     "plain or numbered \" (n)\" as the n-th copy of the\n"
     "dialog would preselect it, is pedal n (at most 20).\n"
     "A port that pairs with nothing is named and skipped.\n"
     "One line per pedal, then a table of the results.",
     &kv::options::SetFlag<&CliOptions::all>},
    {"--simulate", nullptr,
     "update a simulated pedal in this process instead of a\n"
     "real one, then check the simulated flash against the\n"
     "images and print the result",
     &kv::options::SetFlag<&CliOptions::simulate>},
    {"--help", nullptr, "show this text and exit", &kv::options::SetFlag<&CliOptions::help>},
    {"--version", nullptr, "show the version and exit", &kv::options::SetFlag<&CliOptions::version>},
};
constexpr std::size_t kPortOptionsColumn = 23;

constexpr CliOption kSimulatedPedalsOptions[] = {
    {"--sim-pedals", "N",
     "N simulated pedals (1 to 20), their ports\n"
     "numbered as the dialog's copies look for them",
     [](const char* n, const std::string& v, CliOptions& o, std::string& e) {
       // Setting scenarioGiven lets ParseCommandLine reject --sim-pedals when --simulate is not
       // given.
       if (!PedalNumber(n, v, o.simPedals, e)) return false;
       o.scenarioGiven = true;
       return true;
     }},
    {"--sim-pedal", "P",
     "the scenario options that follow, up to the next\n"
     "--sim-pedal, are for pedal P alone; those\n"
     "before any --sim-pedal are for every pedal",
     [](const char* n, const std::string& v, CliOptions& o, std::string& e) {
       int pedal = 0;
       if (!PedalNumber(n, v, pedal, e)) return false;
       // Each --sim-pedal opens a new word list, even for a pedal already named. PedalScenarios
       // applies the lists in order, so later options for the same pedal are applied after earlier
       // ones.
       o.pedalOptions.push_back({pedal, {}});
       o.scenarioGiven = true;
       return true;
     }},
};
constexpr std::size_t kSimulatedPedalsColumn = 32;

// The scenario option that also serves real ports.
bool IsTranscriptOption(std::string_view arg) {
  // Matches the option whether its value comes as the next argument or after "=".
  return arg == "--transcript" || arg.starts_with("--transcript=");
}

// Takes args[i] as a scenario option, for every pedal or, once a
// --sim-pedal has been given, for that pedal alone: checked on a scratch
// scenario now, kept as words for that pedal's own. False, with `error` set,
// for a malformed one or an unknown option.
bool TakeScenarioOption(std::span<const char* const> args, std::size_t& i, CliOptions& options,
                        std::string& error) {
  const std::string_view arg = args[i];
  // Once any --sim-pedal has appeared, every later scenario option belongs to the last one given.
  const bool aimed = !options.pedalOptions.empty();
  // The scratch scenario catches a malformed aimed option at its own place in the command line
  // instead of when PedalScenarios replays it.
  sim::Scenario scratch;
  // ParseScenarioOption moves i past the option and its value, which may span more than one
  // argument. The range from start to i is the words kept for the pedal.
  const std::size_t start = i;
  switch (sim::ParseScenarioOption(args, i, aimed ? scratch : options.scenario, error)) {
    case sim::OptionResult::kConsumed:
      break;
    case sim::OptionResult::kError:
      return false;
    case sim::OptionResult::kNotScenarioOption:
      error = kv::options::UnknownText(arg, kv::options::kCommandLine);
      return false;
  }
  // A transcript is kept of real ports too; the rest shape a simulated pedal.
  if (aimed || !IsTranscriptOption(arg)) options.scenarioGiven = true;
  if (aimed) {
    std::vector<std::string>& words = options.pedalOptions.back().second;
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(start),
                 args.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return true;
}

}  // namespace

bool PedalScenarios(const CliOptions& options, std::vector<sim::Scenario>& scenarios, std::string& error) {
  error.clear();
  // Every pedal starts as a copy of the shared scenario, its transcript path included, which is
  // why the next check exists.
  scenarios.assign(static_cast<std::size_t>(options.simPedals), options.scenario);
  // For example, --sim-pedals 2 --transcript t.txt fails here because both copies would write
  // t.txt. --sim-pedals 2 --sim-pedal 1 --transcript a --sim-pedal 2 --transcript b passes.
  if (options.simPedals > 1 && !options.scenario.transcriptPath.empty()) {
    error = "--transcript for several simulated pedals needs --sim-pedal before it: one file per pedal";
    return false;
  }
  for (const auto& [pedal, words] : options.pedalOptions) {
    // This is checked here rather than while parsing because --sim-pedals may come after the
    // --sim-pedal that names the pedal.
    if (pedal > options.simPedals) {
      error = "--sim-pedal " + std::to_string(pedal) + ": there are only " +
              std::to_string(options.simPedals) + " simulated pedals (see --sim-pedals)";
      return false;
    }
    // The pointers refer to strings inside `options`, which is not changed while they are in use.
    std::vector<const char*> args;
    for (const std::string& word : words) {
      args.push_back(word.c_str());
    }
    sim::Scenario& scenario = scenarios[static_cast<std::size_t>(pedal - 1)];
    // ParseScenarioOption advances i itself, past as many words as the option takes.
    for (std::size_t i = 0; i < args.size();) {
      if (sim::ParseScenarioOption(args, i, scenario, error) != sim::OptionResult::kConsumed) {
        return false;  // checked while parsing; only a changed option table gets here
      }
    }
  }
  // Compares every pair of pedals. Two empty paths mean neither pedal writes a transcript, so they
  // do not clash.
  for (std::size_t a = 0; a < scenarios.size(); ++a) {
    for (std::size_t b = a + 1; b < scenarios.size(); ++b) {
      if (!scenarios[a].transcriptPath.empty() &&
          scenarios[a].transcriptPath == scenarios[b].transcriptPath) {
        error = "--transcript '" + scenarios[a].transcriptPath + "' is given for two pedals";
        return false;
      }
    }
  }
  return true;
}

bool ParseCommandLine(std::span<const char* const> args, CliOptions& options, std::string& error) {
  error.clear();
  std::size_t i = 0;
  // On kTaken, ReadOne has already advanced i. On kNotInTable, i is unchanged, and
  // TakeScenarioOption either takes the argument or reports it as unknown.
  while (i < args.size()) {
    switch (kv::options::ReadOne(args, i, kv::options::kCommandLine, error,
                                 kv::options::Bind(kPortOptions, options),
                                 kv::options::Bind(kSimulatedPedalsOptions, options))) {
      case kv::options::ReadResult::kTaken:
        continue;
      case kv::options::ReadResult::kError:
        return false;
      case kv::options::ReadResult::kNotInTable:
        break;
    }
    if (!TakeScenarioOption(args, i, options, error)) return false;
  }
  // Checked after the loop because --simulate may come after the --sim-* options.
  if (options.scenarioGiven && !options.simulate) {
    error = "the --sim-* options need --simulate";
    return false;
  }
  // With --simulate, each pedal's transcript is checked instead by PedalScenarios.
  if (options.all && !options.simulate && !options.scenario.transcriptPath.empty()) {
    error = "--transcript with --all needs --simulate: one file would hold several pedals";
    return false;
  }
  // Giving either --in or --out alone is enough to conflict with --all.
  if (options.all && (options.inPort || options.outPort)) {
    error = "--all finds every pedal's ports itself; it takes no --in or --out";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string help =
      "Usage: kv-update [OPTION]...\n"
      "Updates the firmware of a KV Series pedal connected as a MIDI IN and a MIDI\n"
      "OUT port: identifies it, erases its flash regions and writes the four\n"
      "firmware images built into this program, showing the step, the status and a\n"
      "progress bar. Error messages go to standard error. \"TEST_LOG.txt\" in the\n"
      "current directory, when it exists, gets one line per reported failure.\n"
      "\n"
      "Ports are preselected by name as the updater's dialog does (\"USB Audio\n"
      "Device\", \"TARVO KV Series\", ...; the last match in the list wins).\n";
  // The port options' table goes between the description and the note on interrupts.
  kv::options::AppendOptionTable<CliOption>(help, kPortOptions, kPortOptionsColumn);
  help +=
      "A pedal that never answers the update-mode request is waited for until the\n"
      "run is interrupted (Ctrl+C).\n"
      "\n";
  // The --sim-pedals table follows the scenario options' help, so the options that aim scenario
  // options at pedals come right after them.
  help += sim::ScenarioOptionsHelp();
  kv::options::AppendOptionTable<CliOption>(help, kSimulatedPedalsOptions, kSimulatedPedalsColumn);
  help +=
      "  These options need --simulate, except --transcript, which records the\n"
      "  messages of a run on real ports too (not with --all).\n"
      "\n"
      "Environment: KV_MIDI=sim puts the simulated pedal's ports in place of the\n"
      "system's MIDI ports.\n"
      "\n"
      "Exit status:\n"
      "  0    the update completed (\"Version update completed.\"), and with --simulate\n"
      "       the simulated flash holds the images\n"
      "  1    the update failed; the error was printed\n"
      "  2    unknown option or malformed value; nothing was sent\n"
      "  3    no such port, or a port could not be opened\n"
      "  4    the update completed but the simulated flash does not hold the images\n"
      "  5    with --all: every pedal found completed, but ports that pair with\n"
      "       nothing were skipped (named on standard error)\n"
      "  130  interrupted by SIGINT (Ctrl+C); 143 by SIGTERM: the update was abandoned\n"
      "       where it stood\n"
      "With --all, 0 means every pedal completed (and, simulated, verified); 1 that\n"
      "at least one pedal failed, its ports included; 3 that no pedal was found;\n"
      "4 that all completed but a simulated flash does not hold the images. The\n"
      "first of 130/143, 1, 4, 5 that applies is the status.\n";
  return help;
}

}  // namespace kv::cli
