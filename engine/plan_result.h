// How the flash plan, or one of its steps, ended, as a value: what the
// worker decides the run's end from.
#pragma once

namespace kv {

struct [[nodiscard]] PlanResult {
  enum class Kind {
    kDone,     // every step, or this step, succeeded
    kFailed,   // a step failed and has reported it: `textNumber` is its error box's text
    kAborted,  // the run was abandoned during a wait: nothing was reported
  };
  Kind kind = Kind::kDone;
  int textNumber = 0;

  static PlanResult Done() { return {}; }
  static PlanResult Failed(int textNumber) { return {Kind::kFailed, textNumber}; }
  static PlanResult Aborted() { return {Kind::kAborted, 0}; }
  bool operator==(const PlanResult&) const = default;
};

}  // namespace kv
