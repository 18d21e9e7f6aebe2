// The flash plan and its two kinds of step. A step that fails reports the
// failure itself (log entry, error box, then the controls) so that its callers
// only have to stop; the abort code ends a step at once and in silence.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/diagnostic_log.h"
#include "engine/message_texts.h"
#include "engine/protocol_words.h"
#include "engine/text_numbers.h"
#include "engine/update_engine.h"

namespace kv {
namespace {

constexpr int kMaxRepeats = kMaxSends - 1;
constexpr std::int32_t kEraseProgressEnd = 10;

// A success answer stands only if no answer still owed to an earlier send of
// the same message says otherwise: what the settling brought decides, and
// when nothing came, the success stands.
AnswerResult Confirmed(const AnswerResult& settled) {
  if (settled.outcome == AnswerOutcome::kTimedOut) {
    return {AnswerOutcome::kAnswered, 0};
  }
  return settled;
}

}  // namespace

int UpdateEngine::RunFlashPlan() { return RunFlashPlan(plan_); }

int UpdateEngine::RunFlashPlan(std::span<const FlashStep> plan) {
  const int stepCount = static_cast<int>(plan.size());
  lastWaitMs_ = 0;  // the pause after update mode has listened already
  char stepText[32];
  int step = 0;
  for (const FlashStep& row : plan) {
    ++step;
    observer_.SetStepText(FormatStepText(stepText, sizeof stepText, step, stepCount));
    int result = 0;
    if (row.operation == kOperationErase) {
      result = EraseRegion(row.address, row.size);
    } else if (row.operation == kOperationWrite) {
      result = WriteImage(row.address, row.size, row.resourceId);
    }
    if (result == -1) {
      return -1;
    }
  }
  return 0;
}

int UpdateEngine::EraseRegion(std::int32_t address, std::int32_t size) {
  int repeats = 0;
  observer_.SetProgressRange(0, kEraseProgressEnd);
  // Before a region is erased, the step before must be settled for good: an
  // answer still on its way means the answers have shifted by one.
  const AnswerResult heard = answers_.Listen(times_.listenFloorMs, lastWaitMs_);
  if (heard.outcome == AnswerOutcome::kAborted) {
    return -1;
  }
  if (heard.outcome == AnswerOutcome::kOvertaken || !answers_.Next()) {
    return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
  }
  lastWaitMs_ = times_.eraseWaitMs;
  for (;;) {
    answers_.Sent();
    SendEraseRequest(address, size);  // a lost request shows up as the time-out
    observer_.SetProgressPos(1);
    observer_.SetStatusText(LoadMessageText(text::kErasing));
    AnswerResult answer = answers_.Await(times_.eraseWaitMs);
    if (answer.outcome == AnswerOutcome::kAnswered && answer.status == pedal_status::kOk) {
      answer = Confirmed(answers_.Settle(times_.eraseWaitMs));
    }
    switch (answer.outcome) {
      case AnswerOutcome::kAborted:
        return -1;
      case AnswerOutcome::kOvertaken:
        return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
      case AnswerOutcome::kTimedOut:
        // An erase may be under way in the pedal: a time-out is never
        // answered by asking again.
        return ReportFailure(log_entry::kEraseFailed, text::kEraseTimeout);
      case AnswerOutcome::kAnswered:
        break;
    }
    if (answer.status == pedal_status::kOk) {
      observer_.SetProgressPos(kEraseProgressEnd);
      return 0;
    }
    if (answer.status == pedal_status::kAbort) {
      return -1;
    }
    if (repeats >= kMaxRepeats) {
      return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
    }
    ++repeats;
    Pause(times_.repeatPauseMs);
  }
}

int UpdateEngine::WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId) {
  const ImageBytes image = images_.Find(resourceId);
  imageData = image.data;
  std::int64_t bytesToWrite = size;
  if (size == 0) {
    bytesToWrite = static_cast<std::int64_t>(image.size);
  }
  // Refuse a row the image cannot fill in whole chunks, before anything is
  // sent: every chunk is kChunkSize bytes long, so anything else would read
  // past the image. The refusal is reported like a transfer that failed, so
  // the run ends visibly and the controls come back.
  const bool imageFits = image.data != nullptr && bytesToWrite > 0 && bytesToWrite % kChunkSize == 0 &&
                         static_cast<std::uint64_t>(bytesToWrite) <= image.size;
  const bool addressFits =
      address >= 0 && address + bytesToWrite - 1 <= std::numeric_limits<std::int32_t>::max();
  if (!imageFits || !addressFits) {
    imageSize = 0;
    return ReportFailure(log_entry::kNone, text::kTransferError);
  }
  imageSize = static_cast<std::int32_t>(bytesToWrite);
  // The position stays where the erase left it until the first acknowledgement.
  observer_.SetProgressRange(0, imageSize);

  char statusText[64];
  std::int32_t offset = 0;
  int repeats = 0;
  if (!answers_.Next()) {
    return ReportFailure(log_entry::kNone, text::kTransferError);
  }
  lastWaitMs_ = times_.chunkWaitMs;
  for (;;) {
    answers_.Sent();
    SendWriteChunk(imageData + offset, address + offset, static_cast<std::size_t>(kChunkSize));
    observer_.SetStatusText(FormatTransmitText(statusText, sizeof statusText, offset, imageSize));
    AnswerResult answer = answers_.Await(times_.chunkWaitMs);
    if (answer.outcome == AnswerOutcome::kAnswered && answer.status == pedal_status::kOk) {
      answer = Confirmed(answers_.Settle(times_.chunkWaitMs));
    }
    if (answer.outcome == AnswerOutcome::kAborted) {
      return -1;
    }
    if (answer.outcome == AnswerOutcome::kOvertaken) {
      return ReportFailure(log_entry::kNone, text::kTransferError);
    }
    if (answer.outcome == AnswerOutcome::kTimedOut) {
      if (repeats >= kMaxRepeats) {
        return ReportFailure(log_entry::kWriteTimeout, text::kWriteTimeout);
      }
      ++repeats;
      Pause(times_.repeatPauseMs);
      continue;
    }
    const std::int32_t status = answer.status;
    if (status == pedal_status::kOk) {
      repeats = 0;
      offset += kChunkSize;
      observer_.SetProgressPos(offset);
      if (offset >= imageSize) {
        return 0;
      }
      if (!answers_.Next()) {
        return ReportFailure(log_entry::kNone, text::kTransferError);
      }
      continue;  // one chunk in flight, no pause after an acknowledgement
    }
    if (status == pedal_status::kAbort) {
      return -1;
    }
    if (status == pedal_status::kChecksumError) {
      WriteLogEntry(log_entry::kChecksumError);
    } else if (status == pedal_status::kFlashWriteError) {
      WriteLogEntry(log_entry::kFlashWriteError);
    }
    if (repeats >= kMaxRepeats) {
      return ReportFailure(log_entry::kNone, text::kTransferError);
    }
    ++repeats;
    Pause(times_.repeatPauseMs);
  }
}

}  // namespace kv
