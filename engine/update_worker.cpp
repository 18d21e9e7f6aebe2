// Every error path reports in the same order: log entry (where there is
// one), error box, then the controls once the box is dismissed. The abort
// ends the run at once and without any report.
//
// Giving the controls back is the run's last act: from then on the window
// can start the next run on this same engine, so nothing of the engine may
// be touched after it.
#include "engine/update_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include "engine/diagnostic_log.h"
#include "engine/exchange.h"
#include "engine/message_texts.h"
#include "engine/protocol_words.h"
#include "engine/text_numbers.h"

namespace kv {
namespace {

bool IsAccepted(std::uint8_t model) {
  return std::find(std::begin(AcceptedModels), std::end(AcceptedModels), model) != std::end(AcceptedModels);
}

// A run that ends with an error report.
RunOutcome Failed(UpdateEngine& engine, int logEntry, int textNumber) {
  engine.ReportFailure(logEntry, textNumber);
  return RunOutcome::Failed(textNumber);
}

// Identification: the pedal's model, stored for every later message; a model
// the worker does not accept ends the run. Not ended: the run goes on.
RunOutcome Identify(UpdateEngine& engine) {
  AnswerWindow& answers = engine.Answers();
  // A request that could not be sent is reported, and the wait still runs:
  // it ends in the time-out report. A send ended by the closing of the ports
  // is no port error: the abort is already in place.
  answers.Begin();
  const ExchangeResult answer = Exchange(
      answers,
      [&] {
        if (engine.SendSysEx(kIdentityRequest, kIdentityRequestLength) != 0 && !engine.Signal().Aborted()) {
          WriteLogEntry(log_entry::kMidiOutError);
          engine.Observer().ShowError(text::kCannotOpenOut);
        }
      },
      engine.Times().identityWaitMs);
  switch (answer.outcome) {
    case ExchangeOutcome::kAborted:
      return RunOutcome::Aborted();
    case ExchangeOutcome::kTimedOut:
    case ExchangeOutcome::kOvertaken:
      return Failed(engine, log_entry::kMidiOutError, text::kIdentityTimeout);
    case ExchangeOutcome::kRefused:
      return Failed(engine, log_entry::kIllegalDevice, text::kIllegalDevice);
    case ExchangeOutcome::kAccepted:
      break;
  }
  // The reported model becomes the one every vendor message carries before it
  // is checked, so the dispatcher follows a rejected pedal too.
  const std::uint8_t model = engine.Signal().detectedModel.load();
  engine.ModelId.store(model);
  if (!IsAccepted(model)) {
    return Failed(engine, log_entry::kIllegalDevice, text::kIllegalDevice);
  }
  engine.SetIdentityModel(model);
  return {};
}

// Update mode. The pedal may take as long as it likes to answer; only the
// dialog's closing ends this wait otherwise, or the device going away, which
// is reported as the pedal not answering. Repeated identity replies are
// forgotten here; from this message on, an answer too many fails the run,
// since it can no longer be told from the answer it displaces.
RunOutcome EnterUpdateMode(UpdateEngine& engine) {
  AnswerWindow& answers = engine.Answers();
  (void)answers.Next();  // identification tolerates repeats: nothing to check
  ExchangeResult answer = Exchange(
      answers,
      [&] {
        engine.SendModeRequest(kCmdUpdateMode);
        engine.Observer().SetStatusText(LoadMessageText(text::kErasing));
      },
      kWaitWithoutLimit);
  engine.Observer().SetStatusText("");
  // Two answers at once: the newest decides here as it would alone; the
  // count being off is for the plan's first step to find.
  if (answer.outcome == ExchangeOutcome::kOvertaken) {
    answer = Classified({AnswerOutcome::kAnswered, answer.status});
  }
  switch (answer.outcome) {
    case ExchangeOutcome::kAborted:
      return RunOutcome::Aborted();
    case ExchangeOutcome::kTimedOut:
      return Failed(engine, log_entry::kMidiOutError, text::kIdentityTimeout);
    case ExchangeOutcome::kRefused:
      if (answer.status == pedal_status::kNotInUpdateMode) {
        return Failed(engine, log_entry::kUseUpdateMode, text::kUseUpdateMode);
      }
      return Failed(engine, log_entry::kNone, text::kTransferError);
    case ExchangeOutcome::kAccepted:
    case ExchangeOutcome::kOvertaken:
      break;
  }
  return {};
}

// Any answer to the finish request counts as completion, but only its own:
// an answer left over from the plan, or one more than was asked for, is not.
// The last chunk's answer may still be on its way from a slow pedal whose
// answers have shifted by one: listen for it before the pedal is told the
// flash is complete.
RunOutcome Finish(UpdateEngine& engine) {
  AnswerWindow& answers = engine.Answers();
  const ProtocolTimes& times = engine.Times();
  const ExchangeResult heard = Classified(answers.Listen(times.listenFloorMs, times.chunkWaitMs));
  if (heard.outcome == ExchangeOutcome::kAborted) {
    return RunOutcome::Aborted();
  }
  if (heard.outcome == ExchangeOutcome::kOvertaken || !answers.Next()) {
    return Failed(engine, log_entry::kNone, text::kTransferError);
  }
  const ExchangeResult answer = Exchange(
      answers, [&] { engine.SendModeRequest(kCmdFinish); }, times.finishWaitMs);
  // The dialog's closing and Ctrl+C wake this wait too; an abandoned run is
  // never reported as completed.
  switch (answer.outcome) {
    case ExchangeOutcome::kAborted:
      return RunOutcome::Aborted();
    case ExchangeOutcome::kTimedOut:
    case ExchangeOutcome::kOvertaken:
      return Failed(engine, log_entry::kNone, text::kTransferError);
    case ExchangeOutcome::kAccepted:
    case ExchangeOutcome::kRefused:
      break;
  }
  engine.Observer().SetStatusText(LoadMessageText(text::kCompleted));
  return RunOutcome::Completed();
}

RunOutcome RunSteps(UpdateEngine& engine) {
  char stepText[16];
  engine.Observer().SetStepText(FormatStepStartText(stepText, sizeof stepText, kFlashPlanSteps));
  if (const RunOutcome ended = Identify(engine); ended.kind != RunOutcome::Kind::kNotEnded) {
    return ended;
  }
  if (const RunOutcome ended = EnterUpdateMode(engine); ended.kind != RunOutcome::Kind::kNotEnded) {
    return ended;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(engine.Times().modePauseMs));
  const PlanResult plan = engine.RunFlashPlan();
  switch (plan.kind) {
    case PlanResult::Kind::kFailed:  // the failing step has reported
      return RunOutcome::Failed(plan.textNumber);
    case PlanResult::Kind::kAborted:
      return RunOutcome::Aborted();
    case PlanResult::Kind::kDone:
      break;
  }
  return Finish(engine);
}

}  // namespace

int UpdateWorker(UpdateEngine& engine) {
  (void)CarryOutUpdate(engine);  // the observer has been told
  return 0;
}

RunOutcome CarryOutUpdate(UpdateEngine& engine) {
  const RunOutcome outcome = RunSteps(engine);
  UpdateObserver& observer = engine.Observer();
  if (outcome.kind == RunOutcome::Kind::kFailed) {
    observer.RestoreControls();
  } else if (outcome.kind == RunOutcome::Kind::kCompleted) {
    // Done: the lists and Rescan come back, Execute waits for a rescan.
    observer.RestoreControls();
    observer.EnableExecute(false);
  }
  return outcome;
}

}  // namespace kv
