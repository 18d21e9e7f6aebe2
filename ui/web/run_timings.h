// The figures bench/web/page_bench.js reads from the page: milliseconds since
// the view was made at each change of the step field, when the bar last
// moved (every acknowledgement moves it, nothing after the plan does) and
// when the last run's controls came back. A plain value: whoever keeps it
// keeps it under its own lock.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kv {

class RunTimings {
 public:
  void RunStarted();  // forgets the last run's figures
  void RunEnded();
  void StepShown(const std::string& text);
  void ProgressMoved();
  // ,"steps":[[text,ms],...],"runEndedMs":ms,"progressMovedMs":ms (-1: not yet)
  void AppendJson(std::string& out) const;

 private:
  double SinceBorn() const;

  std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, double>> steps_;
  double runEndedMs_ = -1;
  double progressMovedMs_ = -1;
};

}  // namespace kv
