// Which of the pedal's answers belongs to which host message.
//
// Answers carry no address or sequence number, but the pedal handles the
// host's messages in order and answers each at most once, so the host keeps
// them apart by number: the dispatcher numbers every answer it records
// (ReplySignal::Record), and the worker counts what it sends.
//
// - A distinct message (a new chunk, erase request, finish request) opens a
//   window at the answer count of that moment; each send of it, the repeats
//   included, widens the window by one. Every answer numbered inside the
//   window is about that message, and the newest one is what the message's
//   fate rests on: a chunk counts as written only when its last answer said
//   so.
// - A wait takes only an answer numbered beyond what it has already taken;
//   an answer left over from an earlier message can never satisfy it.
// - A send that timed out may still be answered. Before the message counts
//   as done, the window settles: it waits (bounded) for the answers still
//   owed to its earlier sends, and the newest decides. An answer that never
//   comes within that bound is taken as lost, and the next window opens at
//   the count of that moment.
// - An answer numbered beyond the window (the pedal answered twice, or an
//   answer given up as lost came after all) means an earlier answer may have
//   been taken for the wrong send: the step fails as a transfer error instead
//   of claiming success.
//
// A surplus answer is only seen beyond a window when it lands before the
// next message opens its own. A pedal that takes longer to answer than the
// host takes to send the next message (as one busy writing its flash does)
// hides it: each later message takes the answer of the one before, every
// window sees exactly one answer, and a failure answer is charged to the
// wrong message. Such a shift lasts: the pedal works in order and answers
// each message, so from the surplus on one answer is always still on its way,
// the real answer to the last message sent. So before each erase and before
// the finish request, where a message's fate would be sealed, the host
// listens (Listen) for as long as this pedal has been seen to take to answer
// (twice its slowest recent answer, plus a floor): the answer still on its way
// arrives within that, overtakes the window, and the run fails instead of
// completing over a chunk that was never written.
//
// What it cannot tell apart:
// - an answer in surplus whose partner comes later than the listening bound
//   after the pedal's recent answers were all quicker than that, at the one
//   point where nothing follows (the finish);
// - a surplus that a lost answer cancels before the next listening point
//   (the count is right again, though one answer went to the wrong message).
// Both need the pedal to break its own pattern twice, and no scheme without
// sequence numbers can tell them from a pedal that behaves; every shift that
// lasts to a listening point is caught.
//
// A fault-free run pays the listening before four erases and the finish
// (a few milliseconds each with a quick pedal); the late-answer settling
// costs it nothing, since nothing is owed.
//
// Used on the worker's thread only. Every wait on the pedal goes through
// WaitForAnswer, so anything else that must end a wait hooks in there.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/reply_signal.h"

namespace kv {

enum class AnswerOutcome {
  kAnswered,   // `status` holds the newest answer of the window
  kTimedOut,   // no new answer within the time given
  kAborted,    // the run was abandoned (ReplySignal::Abort): end without a report
  kOvertaken,  // more answers than sends: the count can no longer be trusted
};

struct AnswerResult {
  AnswerOutcome outcome = AnswerOutcome::kTimedOut;
  std::int32_t status = 0;  // kAnswered, kOvertaken: the newest answer's status
};

// A wait that only an answer, the abort or the device's leaving ends.
constexpr std::uint32_t kWaitWithoutLimit = 0xFFFFFFFFu;

class AnswerWindow {
 public:
  // `signal` must outlive the window; the window counts from its answers.
  explicit AnswerWindow(ReplySignal& signal) : signal_(signal) {}

  // Opens a window that tolerates extra answers (identification, where a
  // pedal may repeat itself harmlessly: the next window starts afresh).
  void Begin();
  // Opens the window of the next distinct message; from now on extra
  // answers are not tolerated. False when the closing window has already
  // seen more answers than it had sends.
  [[nodiscard]] bool Next();
  // Call right before each send of the current message.
  void Sent() { ++sends_; }
  // Waits up to `milliseconds` (kWaitWithoutLimit: for ever) for an answer
  // not yet taken; takes the newest one recorded.
  [[nodiscard]] AnswerResult Await(std::uint32_t milliseconds);
  // Waits up to `milliseconds` for the answers still owed to earlier sends
  // of this message. kAnswered with the newest status if any came,
  // kTimedOut if none did (or none was owed).
  [[nodiscard]] AnswerResult Settle(std::uint32_t milliseconds);
  // Listens for answers beyond the current window, for twice the slowest
  // answer Await has taken since the last call, plus `floorMs`, at most
  // `capMs`, counted from the last answer taken. kOvertaken when one came
  // (the count is off: fail the step), kAborted on the abort, otherwise
  // kTimedOut. Tolerant windows have nothing to listen for.
  [[nodiscard]] AnswerResult Listen(std::uint32_t floorMs, std::uint32_t capMs);

 private:
  using Clock = std::chrono::steady_clock;

  AnswerResult WaitForAnswer(Clock::time_point deadline);
  std::uint32_t End() const { return base_ + sends_; }

  ReplySignal& signal_;
  std::uint32_t base_ = 0;   // answer count when the window opened
  std::uint32_t sends_ = 0;  // sends of the current message
  std::uint32_t taken_ = 0;  // newest answer number taken
  bool strict_ = false;
  Clock::time_point lastTaken_{};  // when the newest answer was taken
  Clock::duration slowest_{};      // slowest Await answer since Listen
};

}  // namespace kv
