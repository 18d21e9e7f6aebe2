// kv-update's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/scenario.h"

namespace kv::cli {

struct CliOptions {
  bool help = false;
  bool version = false;
  bool list = false;
  bool simulate = false;
  bool scenarioGiven = false;          // some --sim-* or --transcript option was given
  std::optional<std::string> inPort;   // --in: device number or exact name
  std::optional<std::string> outPort;  // --out
  bool all = false;                    // --all: every connected pedal at once
  // The simulated pedals' scenario options given before any --sim-pedal:
  // they apply to every pedal.
  sim::Scenario scenario;
  int simPedals = 1;  // --sim-pedals
  // After "--sim-pedal P": the options up to the next --sim-pedal, for
  // pedal P alone, in the order given.
  std::vector<std::pair<int, std::vector<std::string>>> pedalOptions;
};

// The scenario of each simulated pedal, pedal 1 first: the options for every
// pedal, then those aimed at it. False with `error` set when an option is
// aimed at a pedal beyond --sim-pedals, or when one transcript file would be
// written by several pedals.
bool PedalScenarios(const CliOptions& options, std::vector<sim::Scenario>& scenarios, std::string& error);

// False with `error` set for an unknown option, a missing or malformed
// value, or simulator options without --simulate.
bool ParseCommandLine(std::span<const char* const> args, CliOptions& options, std::string& error);

// The --help text.
std::string HelpText();

}  // namespace kv::cli
