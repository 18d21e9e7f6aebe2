#include "engine/exchange.h"

namespace kv {

ExchangeResult Classified(const AnswerResult& answer) {
  switch (answer.outcome) {
    case AnswerOutcome::kAborted:
      return {ExchangeOutcome::kAborted, answer.status};
    case AnswerOutcome::kTimedOut:
      return {ExchangeOutcome::kTimedOut, 0};
    case AnswerOutcome::kOvertaken:
      return {ExchangeOutcome::kOvertaken, answer.status};
    case AnswerOutcome::kAnswered:
      break;
  }
  // The abort is also the status the host stores when it abandons the run,
  // so an answer may carry it: it is the abort all the same.
  if (answer.status == pedal_status::kAbort) return {ExchangeOutcome::kAborted, answer.status};
  if (answer.status == pedal_status::kOk) return {ExchangeOutcome::kAccepted, answer.status};
  return {ExchangeOutcome::kRefused, answer.status};
}

}  // namespace kv
