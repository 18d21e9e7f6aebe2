// N pedals updated at once, as kv-update --all runs them: N simulated pedals,
// each in an update session of its own (ports, 1 ms timer, worker, and a
// thread that makes the session's one call), with the production waits. What width costs: the batch's wall
// time, and CPU time per exchange.
#pragma once

#include <cstdint>
#include <string>

#include "midi/timer_service.h"

namespace kv::bench {

struct BatchFigures {
  int pedals = 0;
  bool allVerified = false;     // every run completed and every flash holds the images
  std::string problem;          // the first reason it did not, or empty
  std::uint32_t exchanges = 0;  // over all pedals
  double wallMs = 0;            // from the first timer's start to the last worker's end
  double cpuMs = 0;             // the process's CPU time until every run has closed its ports
};

// `mixedModels`: every even-numbered pedal reports the other accepted model,
// so pedals of both models run side by side.
BatchFigures MeasureBatch(midi::TimerService& timers, int pedals, bool mixedModels);

}  // namespace kv::bench
