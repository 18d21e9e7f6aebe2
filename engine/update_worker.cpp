// One update run: identify the pedal, check its model, enter update mode, run
// the flash plan, finish. Every error path reports in the same order: log
// entry (where there is one), error box, then the controls once the box is
// dismissed. The abort code ends the run at once and without any report.
//
// Giving the controls back is the run's last act: from then on the window
// can start the next run on this same engine, so nothing of the engine may
// be touched after it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include "engine/diagnostic_log.h"
#include "engine/message_texts.h"
#include "engine/protocol_words.h"
#include "engine/text_numbers.h"
#include "engine/update_engine.h"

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

RunOutcome RunSteps(UpdateEngine& engine) {
  UpdateObserver& observer = engine.Observer();
  ReplySignal& signal = engine.Signal();
  AnswerWindow& answers = engine.Answers();
  const ProtocolTimes& times = engine.Times();

  char stepText[16];
  observer.SetStepText(FormatStepStartText(stepText, sizeof stepText, kFlashPlanSteps));

  // Identification. A request that could not be sent is reported, and the
  // wait still runs: it ends in the time-out report. A send ended by the
  // closing of the ports is no port error: the abort is already in place.
  answers.Begin();
  answers.Sent();
  if (engine.SendSysEx(kIdentityRequest, kIdentityRequestLength) != 0 &&
      signal.status.load() != pedal_status::kAbort) {
    WriteLogEntry(log_entry::kMidiOutError);
    observer.ShowError(text::kCannotOpenOut);
  }
  AnswerResult answer = answers.Await(times.identityWaitMs);
  if (answer.outcome == AnswerOutcome::kAborted) {
    return RunOutcome::Aborted();
  }
  if (answer.outcome != AnswerOutcome::kAnswered) {
    return Failed(engine, log_entry::kMidiOutError, text::kIdentityTimeout);
  }
  if (answer.status == pedal_status::kAbort) {
    return RunOutcome::Aborted();
  }
  if (answer.status != pedal_status::kOk) {
    return Failed(engine, log_entry::kIllegalDevice, text::kIllegalDevice);
  }

  // The reported model becomes the one every vendor message carries before it
  // is checked, so the dispatcher follows a rejected pedal too.
  const std::uint8_t model = signal.detectedModel.load();
  engine.ModelId.store(model);
  if (!IsAccepted(model)) {
    return Failed(engine, log_entry::kIllegalDevice, text::kIllegalDevice);
  }
  engine.SetIdentityModel(model);

  // Update mode. The pedal may take as long as it likes to answer; only the
  // dialog's closing ends this wait otherwise, or the device going away,
  // which is reported as the pedal not answering. Repeated identity replies
  // are forgotten here; from this message on, an answer too many fails the
  // run, since it can no longer be told from the answer it displaces.
  (void)answers.Next();  // identification tolerates repeats: nothing to check
  answers.Sent();
  engine.SendModeRequest(kCmdUpdateMode);
  observer.SetStatusText(LoadMessageText(text::kErasing));
  answer = answers.Await(kWaitWithoutLimit);
  if (answer.outcome == AnswerOutcome::kTimedOut) {
    observer.SetStatusText("");
    return Failed(engine, log_entry::kMidiOutError, text::kIdentityTimeout);
  }
  observer.SetStatusText("");
  if (answer.outcome == AnswerOutcome::kAborted || answer.status == pedal_status::kAbort) {
    return RunOutcome::Aborted();
  }
  if (answer.status == pedal_status::kNotInUpdateMode) {
    return Failed(engine, log_entry::kUseUpdateMode, text::kUseUpdateMode);
  }
  if (answer.status != pedal_status::kOk) {
    return Failed(engine, log_entry::kNone, text::kTransferError);
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(times.modePauseMs));
  if (engine.RunFlashPlan() != 0) {
    // The failing step has reported; a step that reported nothing was aborted.
    const int failure = engine.TakeFailure();
    return failure != 0 ? RunOutcome::Failed(failure) : RunOutcome::Aborted();
  }

  // Any answer to the finish request counts as completion, but only its own:
  // an answer left over from the plan, or one more than was asked for, is
  // not. The last chunk's answer may still be on its way from a slow pedal
  // whose answers have shifted by one: listen for it before the pedal is
  // told the flash is complete.
  answer = answers.Listen(times.listenFloorMs, times.chunkWaitMs);
  if (answer.outcome == AnswerOutcome::kAborted) {
    return RunOutcome::Aborted();
  }
  if (answer.outcome == AnswerOutcome::kOvertaken || !answers.Next()) {
    return Failed(engine, log_entry::kNone, text::kTransferError);
  }
  answers.Sent();
  engine.SendModeRequest(kCmdFinish);
  answer = answers.Await(times.finishWaitMs);
  // The dialog's closing and Ctrl+C wake this wait too; an abandoned run is
  // never reported as completed.
  if (answer.outcome == AnswerOutcome::kAborted || answer.status == pedal_status::kAbort) {
    return RunOutcome::Aborted();
  }
  if (answer.outcome != AnswerOutcome::kAnswered) {
    return Failed(engine, log_entry::kNone, text::kTransferError);
  }
  observer.SetStatusText(LoadMessageText(text::kCompleted));
  return RunOutcome::Completed();
}

}  // namespace

int UpdateWorker(UpdateEngine& engine) {
  CarryOutUpdate(engine);
  return 0;
}

RunOutcome CarryOutUpdate(UpdateEngine& engine) {
  engine.TakeFailure();  // nothing from an earlier run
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
