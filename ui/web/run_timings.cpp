/*
 * Keeps milliseconds since construction for each shown step text, the last run's end and the last
 * progress move, and appends them as a JSON fragment; RunStarted clears the steps and the run's
 * end but keeps the progress time.
 */
#include "ui/web/run_timings.h"

#include <cstdio>

#include "ui/web/json_text.h"

namespace kv {

double RunTimings::SinceBorn() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - born_).count();
}

void RunTimings::RunStarted() {
  steps_.clear();
  runEndedMs_ = -1;
}

void RunTimings::RunEnded() { runEndedMs_ = SinceBorn(); }

void RunTimings::StepShown(const std::string& text) { steps_.emplace_back(text, SinceBorn()); }

void RunTimings::ProgressMoved() { progressMovedMs_ = SinceBorn(); }

void RunTimings::AppendJson(std::string& out) const {
  out += ",\"steps\":[";
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    if (k > 0) out.push_back(',');
    out.push_back('[');
    AppendJsonString(out, steps_[k].first);
    char ms[32];
    std::snprintf(ms, sizeof ms, ",%.3f]", steps_[k].second);
    out += ms;
  }
  // A figure still unset prints as -1.000.
  char ends[96];
  std::snprintf(ends, sizeof ends, "],\"runEndedMs\":%.3f,\"progressMovedMs\":%.3f", runEndedMs_,
                progressMovedMs_);
  out += ends;
}

}  // namespace kv
