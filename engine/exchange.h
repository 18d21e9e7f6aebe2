// One exchange with the pedal: send a message, wait for its answer, let the
// answers still owed to its earlier sends settle, and say how it went as one
// outcome. Every step of the update (identification, update mode, each erase
// and chunk, the finish) talks to the pedal through it, so the waiting, the
// settling and the abort are decided in this one place.
#pragma once

#include <cstdint>

#include "engine/answer_window.h"
#include "engine/protocol_words.h"

namespace kv {

enum class ExchangeOutcome {
  kAccepted,   // the pedal said done, and no answer still owed said otherwise
  kRefused,    // the pedal answered with another status: `status`
  kTimedOut,   // no answer within the wait
  kOvertaken,  // more answers than sends: the count can no longer be trusted
  kAborted,    // the run was abandoned (ReplySignal::Abort): end without a report
};

struct [[nodiscard]] ExchangeResult {
  ExchangeOutcome outcome = ExchangeOutcome::kTimedOut;
  std::int32_t status = 0;  // the newest answer's status (kRefused, kOvertaken)
};

// What a wait on the answers found, as an exchange's outcome.
ExchangeResult Classified(const AnswerResult& answer);

// Sends once (`send` writes the message and says what the window should show
// meanwhile; a message that could not be sent shows up as the time-out),
// waits up to `waitMs` (kWaitWithoutLimit: for ever) for an answer, and on
// a success answer settles the window within the same time: an answer still
// owed to an earlier send of the same message decides instead, and when none
// comes the success stands.
template <typename Send>
[[nodiscard]] ExchangeResult Exchange(AnswerWindow& answers, Send&& send, std::uint32_t waitMs) {
  answers.Sent();
  send();
  AnswerResult answer = answers.Await(waitMs);
  if (answer.outcome == AnswerOutcome::kAnswered && answer.status == pedal_status::kOk) {
    const AnswerResult settled = answers.Settle(waitMs);
    if (settled.outcome != AnswerOutcome::kTimedOut) answer = settled;
  }
  return Classified(answer);
}

}  // namespace kv
