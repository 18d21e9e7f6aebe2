// What runs the flash plan: each erase and write step as exchanges with the
// pedal, the progress and status texts they show, and the report of the step
// that fails. A step that fails reports the failure itself (log entry, error
// box) so that its callers only have to stop; the abort ends a step at once
// and in silence.
#pragma once

#include <cstdint>
#include <span>

#include "engine/answer_window.h"
#include "engine/firmware_images.h"
#include "engine/flash_plan.h"
#include "engine/message_sender.h"
#include "engine/protocol_times.h"
#include "engine/update_observer.h"

namespace kv {

class PlanRunner {
 public:
  PlanRunner(MessageSender& sender, AnswerWindow& answers, UpdateObserver& observer,
             const ProtocolTimes& times, const ImageSource& images)
      : sender_(sender), answers_(answers), observer_(observer), times_(times), images_(images) {}
  PlanRunner(const PlanRunner&) = delete;
  PlanRunner& operator=(const PlanRunner&) = delete;

  // 0 success, -1 failed (already reported) or aborted.
  [[nodiscard]] int RunFlashPlan(std::span<const FlashStep> plan);
  [[nodiscard]] int EraseRegion(std::int32_t address, std::int32_t size);
  [[nodiscard]] int WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId);

  // A failure that ends the run: the log entry (log_entry::kNone for none),
  // then the error box, in that order. Returns -1 and remembers `textNumber`
  // for TakeFailure.
  int ReportFailure(int logEntry, int textNumber);
  // The text of the last failure reported since the previous call, or 0.
  int TakeFailure();

 private:
  void Pause(std::uint32_t milliseconds);

  MessageSender& sender_;
  AnswerWindow& answers_;
  UpdateObserver& observer_;
  const ProtocolTimes& times_;
  const ImageSource& images_;

  // The image WriteImage is sending and how many of its bytes it sends.
  const std::uint8_t* imageData = nullptr;
  std::int32_t imageSize = 0;
  // Written and read on the worker's thread only.
  int reportedFailure_ = 0;
  // The wait of the last message the plan sent: the most the host listens
  // for an answer still on its way from it.
  std::uint32_t lastWaitMs_ = 0;
};

}  // namespace kv
