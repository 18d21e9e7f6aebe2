// kv-pedal-sim's command line: its own options and the scenario's.
#pragma once

#include <span>
#include <string>

#include "sim/scenario.h"

namespace kv::sim {

struct PedalSimOptions {
  bool help = false;
  bool version = false;
  std::string alsaDevice;  // --alsa; empty: on a JACK server
  Scenario scenario;
};

// False, with `error` set, for an unknown option or a missing or malformed
// value.
bool ReadPedalSimOptions(std::span<const char* const> args, PedalSimOptions& options, std::string& error);

// The --help text.
std::string PedalSimHelpText();

}  // namespace kv::sim
