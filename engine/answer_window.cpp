/*
 * Counts the pedal's answers against the host's sends: a window runs from the answer count at
 * opening to that count plus the sends made, Await and Settle take only answers numbered past
 * those already taken, and Listen watches for one past the window's end. Only strict windows,
 * opened by Next, report an answer beyond the end as overtaken.
 */
#include "engine/answer_window.h"

#include <algorithm>

namespace kv {

void AnswerWindow::Begin() {
  base_ = taken_ = signal_.AnswerCount();
  sends_ = 0;
  strict_ = false;
}

bool AnswerWindow::Next() {
  const std::uint32_t count = signal_.AnswerCount();
  // Checked before the window reopens: with a base of 10 and two sends, a count of 13 means the
  // closing window got one answer too many.
  const bool overtaken = strict_ && count > End();
  base_ = taken_ = count;
  sends_ = 0;
  strict_ = true;
  return !overtaken;
}

AnswerResult AnswerWindow::Await(std::uint32_t milliseconds) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = milliseconds == kWaitWithoutLimit
                                         ? Clock::time_point::max()
                                         : start + std::chrono::milliseconds(milliseconds);
  const AnswerResult result = WaitForAnswer(deadline);
  // Only the answer times of a window's own messages say how quick this
  // pedal is; identification and update mode may wait on the operator.
  if (result.outcome == AnswerOutcome::kAnswered && strict_) {
    // Measured from the start of this wait to the moment WaitForAnswer took the answer, so Listen
    // can size its quiet time from the slowest one.
    slowest_ = std::max(slowest_, lastTaken_ - start);
  }
  return result;
}

AnswerResult AnswerWindow::Listen(std::uint32_t floorMs, std::uint32_t capMs) {
  const Clock::duration quiet = std::min<Clock::duration>(2 * slowest_ + std::chrono::milliseconds(floorMs),
                                                          std::chrono::milliseconds(capMs));
  // Reset on every call, so each listening point judges only the answers since the previous one; a
  // slowest answer of 30 ms, floor 20 and cap 500 give 80 ms.
  slowest_ = Clock::duration::zero();
  if (!strict_) {
    return {AnswerOutcome::kTimedOut, 0};
  }
  // Answers still owed to this window may come; only one beyond it counts.
  const AnswerSnapshot snapshot = signal_.WaitBeyond(End(), lastTaken_ + quiet);
  if (snapshot.aborted) {
    return {AnswerOutcome::kAborted, 0};
  }
  if (snapshot.count > End()) {
    return {AnswerOutcome::kOvertaken, snapshot.status};
  }
  return {AnswerOutcome::kTimedOut, 0};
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
    return {AnswerOutcome::kAborted, 0};
  }
  if (snapshot.count <= taken_) {
    return {AnswerOutcome::kTimedOut, 0};
  }
  if (strict_ && snapshot.count > End()) {
    return {AnswerOutcome::kOvertaken, snapshot.status};
  }
  taken_ = snapshot.count;
  lastTaken_ = Clock::now();
  return {AnswerOutcome::kAnswered, snapshot.status};
}

}  // namespace kv
