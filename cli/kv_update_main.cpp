// kv-update: one firmware update from the command line. The driver (the
// platform's, or the simulated pedals') and the timer service are chosen
// here and nowhere else.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/cli_options.h"
#include "cli/exit_codes.h"
#include "cli/termination_watch.h"
#include "cli/update_run.h"
#include "midi/drivers/platform_timer.h"
#include "midi/drivers/transcript_driver.h"
#include "sim/midi_backend.h"
#include "wiring/midi_choice.h"

int main(int argc, char** argv) {
  using namespace kv;
  // Before any thread exists, so that every thread inherits it.
  cli::TerminationWatch watch;

  const std::vector<const char*> args(argv + 1, argv + argc);
  cli::CliOptions options;
  std::string error;
  if (!cli::ParseCommandLine(args, options, error)) {
    std::fprintf(stderr, "kv-update: %s\nTry 'kv-update --help'.\n", error.c_str());
    return cli::kExitUsage;
  }
  if (options.help) {
    std::fputs(cli::HelpText().c_str(), stdout);
    return cli::kExitCompleted;
  }
  if (options.version) {
    std::printf("kv-update %s\n", KV_VERSION);
    return cli::kExitCompleted;
  }

  sim::MidiBackend backend;
  if (options.simulate) {
    std::vector<sim::Scenario> scenarios;
    if (!cli::PedalScenarios(options, scenarios, error)) {
      std::fprintf(stderr, "kv-update: %s\nTry 'kv-update --help'.\n", error.c_str());
      return cli::kExitUsage;
    }
    backend = sim::SimulatedBackend(scenarios, error);
    if (!backend.driver) {
      std::fprintf(stderr, "kv-update: %s\n", error.c_str());
      return cli::kExitUsage;
    }
  } else {
    backend = SelectMidiBackend();
    if (!backend.driver) {
      std::fprintf(stderr, "kv-update: no MIDI service is available\n");
      return cli::kExitPortProblem;
    }
    if (!options.scenario.transcriptPath.empty() && !options.list) {
      backend.driver = midi::TranscriptDriver::Wrap(backend.driver, options.scenario.transcriptPath, error);
      if (!backend.driver) {
        std::fprintf(stderr, "kv-update: %s\n", error.c_str());
        return cli::kExitUsage;
      }
    }
  }
  if (options.list) {
    return options.all ? cli::ListPedals(*backend.driver, stdout) : cli::ListPorts(*backend.driver, stdout);
  }
  const std::unique_ptr<midi::TimerService> timers = midi::CreatePlatformTimerService();
  if (!timers) {
    std::fprintf(stderr, "kv-update: no timer service\n");
    return cli::kExitUpdateFailed;
  }
  if (options.all) {
    std::vector<const sim::SimulatedPedal*> pedals;
    for (const auto& pedal : backend.pedals) {
      pedals.push_back(pedal.get());
    }
    cli::BatchSettings settings;
    settings.redrawInPlace = cli::IsTerminal(stdout);
    return cli::RunAll(*backend.driver, *timers, pedals, settings, watch, stdout, stderr);
  }
  return cli::RunOnePedal(options, *backend.driver, *timers, backend.pedal.get(), watch, stdout, stderr);
}
