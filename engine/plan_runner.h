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
#include "engine/plan_result.h"
#include "engine/protocol_times.h"
#include "engine/update_observer.h"

namespace kv {

class PlanRunner {
 public:
  // Everything given must outlive the runner.
  PlanRunner(MessageSender& sender, AnswerWindow& answers, UpdateObserver& observer,
             const ProtocolTimes& times, const ImageSource& images)
      : sender_(sender), answers_(answers), observer_(observer), times_(times), images_(images) {}
  PlanRunner(const PlanRunner&) = delete;
  PlanRunner& operator=(const PlanRunner&) = delete;

  // The steps of `plan` in order, each shown in the step field; stops at the
  // first step that does not end done and returns how that one ended.
  // The worker's thread, as are the two steps.
  PlanResult RunFlashPlan(std::span<const FlashStep> plan);
  // One erase request, repeated after refusals as the repeat rule allows;
  // a time-out is never repeated.
  PlanResult EraseRegion(std::int32_t address, std::int32_t size);
  // The image's chunks in order, each repeated after a bad answer as the
  // repeat rule allows; a row the image cannot fill in whole chunks fails
  // before anything is sent.
  PlanResult WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId);

  // A failure that ends the run: the log entry (log_entry::kNone for none),
  // then the error box, in that order; returns once the box is dismissed.
  void ReportFailure(int logEntry, int textNumber);

 private:
  // ReportFailure, as the step's result.
  PlanResult Fail(int logEntry, int textNumber);
  // One chunk of the image, sent until the pedal accepts it or the repeat
  // rule ends the step.
  PlanResult WriteChunk(std::int32_t address, std::int32_t offset);

  MessageSender& sender_;
  AnswerWindow& answers_;
  UpdateObserver& observer_;
  const ProtocolTimes& times_;
  const ImageSource& images_;

  // The image WriteImage is sending and how many of its bytes it sends.
  const std::uint8_t* imageData = nullptr;
  std::int32_t imageSize = 0;
  // The wait of the last message the plan sent: the most the host listens
  // for an answer still on its way from it.
  std::uint32_t lastWaitMs_ = 0;
};

}  // namespace kv
