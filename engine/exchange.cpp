/*
 * Turns a wait's outcome into an exchange's: aborts, time-outs and overtaking pass through, and an
 * answer counts as accepted only when its status is pedal_status::kOk, otherwise as refused.
 */
#include "engine/exchange.h"

namespace kv {

ExchangeResult Classified(const AnswerResult& answer) {
  switch (answer.outcome) {
    case AnswerOutcome::kAborted:
      return {ExchangeOutcome::kAborted, 0};
    case AnswerOutcome::kTimedOut:
      return {ExchangeOutcome::kTimedOut, 0};
    case AnswerOutcome::kOvertaken:
      return {ExchangeOutcome::kOvertaken, answer.status};
    case AnswerOutcome::kAnswered:
      break;
  }
  if (answer.status == pedal_status::kOk) return {ExchangeOutcome::kAccepted, answer.status};
  return {ExchangeOutcome::kRefused, answer.status};
}

}  // namespace kv
