#include "engine/plan_runner.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>

#include "engine/diagnostic_log.h"
#include "engine/exchange.h"
#include "engine/message_texts.h"
#include "engine/protocol_words.h"
#include "engine/text_numbers.h"

namespace kv {
namespace {

constexpr int kMaxRepeats = kMaxSends - 1;
constexpr std::int32_t kEraseProgressEnd = 10;

}  // namespace

int PlanRunner::RunFlashPlan(std::span<const FlashStep> plan) {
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

int PlanRunner::EraseRegion(std::int32_t address, std::int32_t size) {
  int repeats = 0;
  observer_.SetProgressRange(0, kEraseProgressEnd);
  // Before a region is erased, the step before must be settled for good: an
  // answer still on its way means the answers have shifted by one.
  const ExchangeResult heard = Classified(answers_.Listen(times_.listenFloorMs, lastWaitMs_));
  if (heard.outcome == ExchangeOutcome::kAborted) {
    return -1;
  }
  if (heard.outcome == ExchangeOutcome::kOvertaken || !answers_.Next()) {
    return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
  }
  lastWaitMs_ = times_.eraseWaitMs;
  for (;;) {
    const ExchangeResult answer = Exchange(
        answers_,
        [&] {
          // A lost request shows up as the time-out.
          sender_.SendEraseRequest(address, size);
          observer_.SetProgressPos(1);
          observer_.SetStatusText(LoadMessageText(text::kErasing));
        },
        times_.eraseWaitMs);
    switch (answer.outcome) {
      case ExchangeOutcome::kAborted:
        return -1;
      case ExchangeOutcome::kOvertaken:
        return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
      case ExchangeOutcome::kTimedOut:
        // An erase may be under way in the pedal: a time-out is never
        // answered by asking again.
        return ReportFailure(log_entry::kEraseFailed, text::kEraseTimeout);
      case ExchangeOutcome::kAccepted:
        observer_.SetProgressPos(kEraseProgressEnd);
        return 0;
      case ExchangeOutcome::kRefused:
        break;
    }
    if (repeats >= kMaxRepeats) {
      return ReportFailure(log_entry::kEraseFailed, text::kTransferError);
    }
    ++repeats;
    Pause(times_.repeatPauseMs);
  }
}

int PlanRunner::WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId) {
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
    const ExchangeResult answer = Exchange(
        answers_,
        [&] {
          sender_.SendWriteChunk(imageData + offset, address + offset, static_cast<std::size_t>(kChunkSize));
          observer_.SetStatusText(FormatTransmitText(statusText, sizeof statusText, offset, imageSize));
        },
        times_.chunkWaitMs);
    switch (answer.outcome) {
      case ExchangeOutcome::kAborted:
        return -1;
      case ExchangeOutcome::kOvertaken:
        return ReportFailure(log_entry::kNone, text::kTransferError);
      case ExchangeOutcome::kTimedOut:
        if (repeats >= kMaxRepeats) {
          return ReportFailure(log_entry::kWriteTimeout, text::kWriteTimeout);
        }
        ++repeats;
        Pause(times_.repeatPauseMs);
        continue;
      case ExchangeOutcome::kAccepted:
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
      case ExchangeOutcome::kRefused:
        break;
    }
    if (answer.status == pedal_status::kChecksumError) {
      WriteLogEntry(log_entry::kChecksumError);
    } else if (answer.status == pedal_status::kFlashWriteError) {
      WriteLogEntry(log_entry::kFlashWriteError);
    }
    if (repeats >= kMaxRepeats) {
      return ReportFailure(log_entry::kNone, text::kTransferError);
    }
    ++repeats;
    Pause(times_.repeatPauseMs);
  }
}

int PlanRunner::ReportFailure(int logEntry, int textNumber) {
  if (logEntry != log_entry::kNone) {
    WriteLogEntry(logEntry);
  }
  observer_.ShowError(textNumber);
  reportedFailure_ = textNumber;
  return -1;
}

int PlanRunner::TakeFailure() {
  const int textNumber = reportedFailure_;
  reportedFailure_ = 0;
  return textNumber;
}

void PlanRunner::Pause(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kv
