// kv-update: one firmware update from the command line. The driver (the
// platform's, or the simulated pedals') and the timer service are chosen
// here and nowhere else.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/cli_options.h"
#include "cli/exit_codes.h"
#include "cli/simulated_choice.h"
#include "cli/termination_watch.h"
#include "cli/update_run.h"
#include "midi/drivers/transcript_driver.h"
#include "wiring/midi_choice.h"

namespace {

using namespace kv;

int UsageError(const std::string& error) {
  std::fprintf(stderr, "kv-update: %s\nTry 'kv-update --help'.\n", error.c_str());
  return cli::kExitUsage;
}

// Reads the command line. Returns true to go on; false with the exit status
// in `status` when the program ends here (help, version, a usage error).
bool ReadCommandLine(int argc, char** argv, cli::CliOptions& options, int& status) {
  const std::vector<const char*> args(argv + 1, argv + argc);
  std::string error;
  if (!cli::ParseCommandLine(args, options, error)) {
    status = UsageError(error);
    return false;
  }
  status = cli::kExitCompleted;
  if (options.help) {
    std::fputs(cli::HelpText().c_str(), stdout);
    return false;
  }
  if (options.version) {
    std::printf("kv-update %s\n", KV_VERSION);
    return false;
  }
  return true;
}

// The devices the options ask for: simulated pedals (--simulate), or the
// program's choice with a transcript kept of real ports. False with the exit
// status in `status` when there are none.
bool ChooseDevices(const cli::CliOptions& options, MidiChoice& choice, int& status) {
  std::string error;
  if (options.simulate) {
    std::vector<sim::Scenario> scenarios;
    if (!cli::PedalScenarios(options, scenarios, error)) {
      status = UsageError(error);
      return false;
    }
    choice = cli::SimulatedChoice(scenarios, error);
  } else {
    choice = ChooseMidi();
    if (!choice.driver) {
      std::fprintf(stderr, "kv-update: no MIDI service is available\n");
      status = cli::kExitPortProblem;
      return false;
    }
    if (!options.scenario.transcriptPath.empty() && !options.list) {
      choice.driver = midi::TranscriptDriver::Wrap(choice.driver, options.scenario.transcriptPath, error);
    }
  }
  if (!choice.driver) {
    std::fprintf(stderr, "kv-update: %s\n", error.c_str());
    status = cli::kExitUsage;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits it.
  cli::TerminationWatch watch;

  cli::CliOptions options;
  MidiChoice choice;
  int status = 0;
  if (!ReadCommandLine(argc, argv, options, status) || !ChooseDevices(options, choice, status)) {
    return status;
  }
  if (options.list) {
    return options.all ? cli::ListPedals(*choice.driver, stdout) : cli::ListPorts(*choice.driver, stdout);
  }
  if (!choice.timers) {
    std::fprintf(stderr, "kv-update: no timer service\n");
    return cli::kExitUpdateFailed;
  }
  if (options.all) {
    cli::BatchSettings settings;
    settings.redrawInPlace = cli::IsTerminal(stdout);
    return cli::RunAll(*choice.driver, *choice.timers, choice.flashChecks, settings, watch, stdout, stderr);
  }
  const FlashCheck flashCheck = choice.flashChecks.empty() ? FlashCheck{} : choice.flashChecks.front();
  return cli::RunOnePedal(options, *choice.driver, *choice.timers, flashCheck, watch, stdout, stderr);
}
