// The simulated pedals the page's address asks for, as in
// "?sim&pedals=2&chunk-status=100:8:7&silent": the number of pedals, and the
// simulator's scenario options named without their "--sim-". The page hands
// them to its program as "--pedals=2 --sim-chunk-status=100:8:7 --sim-silent"
// (ui/web/page/page.js); they are read here as the address wrote them, and a
// refusal names them so: "chunk-status needs INDEX:STATUS:COUNT, ...".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/scenario.h"

namespace kv::sim {

constexpr std::uint32_t kMaxPagePedals = 20;

struct PageSimulation {
  std::uint32_t pedals = 1;
  Scenario scenario;  // the same for every pedal; no transcript file
};

// `args`: the program's arguments after "--sim". False, with `error` set,
// for a parameter the page does not know or a value it refuses.
bool ReadPageParameters(std::span<const char* const> args, PageSimulation& simulation, std::string& error);

}  // namespace kv::sim
