#include "engine/answer_window.h"

namespace kv {

void AnswerWindow::Begin() {
  base_ = taken_ = signal_.AnswerCount();
  sends_ = 0;
  strict_ = false;
}

bool AnswerWindow::Next() {
  const std::uint32_t count = signal_.AnswerCount();
  const bool overtaken = strict_ && count > End();
  base_ = taken_ = count;
  sends_ = 0;
  strict_ = true;
  return !overtaken;
}

AnswerResult AnswerWindow::Await(std::uint32_t milliseconds) {
  const Clock::time_point deadline = milliseconds == kWaitWithoutLimit
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(milliseconds);
  return WaitForAnswer(deadline);
}

AnswerResult AnswerWindow::Settle(std::uint32_t milliseconds) {
  AnswerResult newest;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (taken_ < End()) {
    const AnswerResult result = WaitForAnswer(deadline);
    if (result.outcome != AnswerOutcome::kAnswered) {
      return result.outcome == AnswerOutcome::kTimedOut ? newest : result;
    }
    newest = result;
  }
  return newest;
}

AnswerResult AnswerWindow::WaitForAnswer(Clock::time_point deadline) {
  const AnswerSnapshot snapshot = signal_.WaitBeyond(taken_, deadline);
  if (snapshot.aborted) {
    return {AnswerOutcome::kAborted, pedal_status::kAbort};
  }
  if (snapshot.count <= taken_) {
    return {AnswerOutcome::kTimedOut, 0};
  }
  if (strict_ && snapshot.count > End()) {
    return {AnswerOutcome::kOvertaken, snapshot.status};
  }
  taken_ = snapshot.count;
  return {AnswerOutcome::kAnswered, snapshot.status};
}

}  // namespace kv
