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

constexpr std::int32_t kEraseProgressEnd = 10;

// The repeat rule of every flash step: after a bad answer the same message
// goes out again, after the repeat pause, until kMaxSends sends have gone
// out; the bad answer that finds no repeat left ends the step. One rule per
// message: a new message starts with all its repeats.
class RepeatRule {
 public:
  explicit RepeatRule(std::uint32_t pauseMs) : pauseMs_(pauseMs) {}

  // After a bad answer: true, once the pause is over, when the message is to
  // go out again; false when this bad answer ends the step.
  bool Again() {
    if (repeats_ >= kMaxSends - 1) {
      return false;
    }
    ++repeats_;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
    return true;
  }

 private:
  std::uint32_t pauseMs_;
  int repeats_ = 0;
};

// How many bytes a write row sends: its size, or the whole image for size 0.
// 0 for a row the image cannot fill in whole chunks (every chunk is
// kChunkSize bytes long, so anything else would read past the image) or one
// that would run past the largest address.
std::int32_t BytesToWrite(const ImageBytes& image, std::int32_t address, std::int32_t size) {
  const std::int64_t bytes = size == 0 ? static_cast<std::int64_t>(image.size) : size;
  const bool imageFits = image.data != nullptr && bytes > 0 && bytes % kChunkSize == 0 &&
                         static_cast<std::uint64_t>(bytes) <= image.size;
  const bool addressFits = address >= 0 && address + bytes - 1 <= std::numeric_limits<std::int32_t>::max();
  return imageFits && addressFits ? static_cast<std::int32_t>(bytes) : 0;
}

}  // namespace

PlanResult PlanRunner::RunFlashPlan(std::span<const FlashStep> plan) {
  const int stepCount = static_cast<int>(plan.size());
  lastWaitMs_ = 0;  // the pause after update mode has listened already
  char stepText[32];
  int step = 0;
  for (const FlashStep& row : plan) {
    ++step;
    observer_.SetStepText(FormatStepText(stepText, sizeof stepText, step, stepCount));
    PlanResult result;
    if (row.operation == kOperationErase) {
      result = EraseRegion(row.address, row.size);
    } else if (row.operation == kOperationWrite) {
      result = WriteImage(row.address, row.size, row.resourceId);
    }
    if (result.kind != PlanResult::Kind::kDone) {
      return result;
    }
  }
  return PlanResult::Done();
}

PlanResult PlanRunner::EraseRegion(std::int32_t address, std::int32_t size) {
  observer_.SetProgressRange(0, kEraseProgressEnd);
  // Before a region is erased, the step before must be settled for good: an
  // answer still on its way means the answers have shifted by one.
  const ExchangeResult heard = Classified(answers_.Listen(times_.listenFloorMs, lastWaitMs_));
  if (heard.outcome == ExchangeOutcome::kAborted) {
    return PlanResult::Aborted();
  }
  if (heard.outcome == ExchangeOutcome::kOvertaken || !answers_.Next()) {
    return Fail(log_entry::kEraseFailed, text::kTransferError);
  }
  lastWaitMs_ = times_.eraseWaitMs;
  RepeatRule repeats(times_.repeatPauseMs);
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
        return PlanResult::Aborted();
      case ExchangeOutcome::kOvertaken:
        return Fail(log_entry::kEraseFailed, text::kTransferError);
      case ExchangeOutcome::kTimedOut:
        // An erase may be under way in the pedal: a time-out is never
        // answered by asking again.
        return Fail(log_entry::kEraseFailed, text::kEraseTimeout);
      case ExchangeOutcome::kAccepted:
        observer_.SetProgressPos(kEraseProgressEnd);
        return PlanResult::Done();
      case ExchangeOutcome::kRefused:
        break;
    }
    if (!repeats.Again()) {
      return Fail(log_entry::kEraseFailed, text::kTransferError);
    }
  }
}

PlanResult PlanRunner::WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId) {
  const ImageBytes image = images_.Find(resourceId);
  imageData = image.data;
  imageSize = BytesToWrite(image, address, size);
  // A row that cannot be written is refused before anything is sent, and
  // reported like a transfer that failed, so the run ends visibly and the
  // controls come back.
  if (imageSize == 0) {
    return Fail(log_entry::kNone, text::kTransferError);
  }
  // The position stays where the erase left it until the first acknowledgement.
  observer_.SetProgressRange(0, imageSize);
  lastWaitMs_ = times_.chunkWaitMs;
  for (std::int32_t offset = 0; offset < imageSize; offset += kChunkSize) {
    // Each chunk is a message of its own; one chunk in flight, and no pause
    // after an acknowledgement.
    if (!answers_.Next()) {
      return Fail(log_entry::kNone, text::kTransferError);
    }
    if (const PlanResult written = WriteChunk(address, offset); written.kind != PlanResult::Kind::kDone) {
      return written;
    }
    observer_.SetProgressPos(offset + kChunkSize);
  }
  return PlanResult::Done();
}

PlanResult PlanRunner::WriteChunk(std::int32_t address, std::int32_t offset) {
  char statusText[64];
  RepeatRule repeats(times_.repeatPauseMs);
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
        return PlanResult::Aborted();
      case ExchangeOutcome::kOvertaken:
        return Fail(log_entry::kNone, text::kTransferError);
      case ExchangeOutcome::kAccepted:
        return PlanResult::Done();
      case ExchangeOutcome::kTimedOut:
        if (!repeats.Again()) {
          return Fail(log_entry::kWriteTimeout, text::kWriteTimeout);
        }
        continue;
      case ExchangeOutcome::kRefused:
        break;
    }
    if (answer.status == pedal_status::kChecksumError) {
      WriteLogEntry(log_entry::kChecksumError);
    } else if (answer.status == pedal_status::kFlashWriteError) {
      WriteLogEntry(log_entry::kFlashWriteError);
    }
    if (!repeats.Again()) {
      return Fail(log_entry::kNone, text::kTransferError);
    }
  }
}

void PlanRunner::ReportFailure(int logEntry, int textNumber) {
  if (logEntry != log_entry::kNone) {
    WriteLogEntry(logEntry);
  }
  observer_.ShowError(textNumber);
}

PlanResult PlanRunner::Fail(int logEntry, int textNumber) {
  ReportFailure(logEntry, textNumber);
  return PlanResult::Failed(textNumber);
}

}  // namespace kv
