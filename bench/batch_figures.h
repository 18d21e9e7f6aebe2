// N pedals updated at once, as kv-update --all runs them: N simulated pedals,
// each in an update session of its own (ports, 1 ms timer, worker), with the
// production waits. What width costs: the batch's wall time, and CPU time
// per exchange.
#pragma once

#include <cstdint>
#include <string>

namespace kv::bench {

struct BatchFigures {
  int pedals = 0;
  bool allVerified = false;     // every run completed and every flash holds the images
  std::string problem;          // the first reason it did not, or empty
  std::uint32_t exchanges = 0;  // over all pedals
  double wallMs = 0;            // from the first timer's start to the last worker's end
  double cpuMs = 0;             // the process's CPU time over the same stretch
};

BatchFigures MeasureBatch(int pedals);

}  // namespace kv::bench
