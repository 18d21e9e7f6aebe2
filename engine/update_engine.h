// The engine operations of an update: composing and sending messages,
// dispatching the pedal's replies and running the flash plan. One object
// holds what they use, so the engine runs with no window at all; the dialog
// hub, the command line and the tests each own one. Each kind of operation
// has a part of its own (the sender, the answer dispatcher, the plan
// runner); this object wires them to one pair of ports and one reply signal,
// and offers their operations under the engine's names.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/answer_dispatcher.h"
#include "engine/answer_window.h"
#include "engine/firmware_images.h"
#include "engine/flash_plan.h"
#include "engine/message_sender.h"
#include "engine/plan_result.h"
#include "engine/plan_runner.h"
#include "engine/protocol_times.h"
#include "engine/reply_signal.h"
#include "engine/sysex.h"
#include "engine/update_observer.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace kv {

class UpdateEngine {
 public:
  // The ports, `observer` and `images` must outlive the engine; `times` is copied.
  UpdateEngine(midi::CMidiOutPort& outPort, midi::CMidiInPort& inPort, UpdateObserver& observer,
               const ProtocolTimes& times = kProductionTimes, const ImageSource& images = EmbeddedImages());
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // Sending (engine/message_sender.h): each returns 0 once the driver is done
  // with the whole message, -1 when it was not sent. Any thread.
  int SendSysEx(const std::uint8_t* data, std::size_t length) { return sender_.SendSysEx(data, length); }
  // One write-data message: `length` bytes of `data` for flash `address`.
  int SendWriteChunk(const std::uint8_t* data, std::int32_t address, std::size_t length) {
    return sender_.SendWriteChunk(data, address, length);
  }
  // The erase request for `size` bytes from `address`.
  int SendEraseRequest(std::int32_t address, std::int32_t size) {
    return sender_.SendEraseRequest(address, size);
  }
  // The host's status message carrying `code`.
  int SendStatus(std::uint8_t code) { return sender_.SendStatus(code); }
  // The update-mode (0x01) or finish (0x04) request, composed with ModelId.
  int SendModeRequest(std::uint8_t command) { return sender_.SendModeRequest(command); }

  // The model byte of every vendor message this engine composes, and the
  // model its dispatcher follows: kInitialModelId until the worker stores the
  // model the pedal reported. Each engine has its own, so runs of pedals of
  // different models in one process never see each other's. Written by the
  // worker, read by the composers and the dispatcher on the timer's thread.
  std::atomic<std::uint8_t> ModelId{kInitialModelId};

  // Byte 6 of the host's identity reply: kInitialIdentityModel until the
  // worker accepts a model, then the last accepted one for the engine's whole
  // life (the dialog keeps one engine while it runs), never reset.
  void SetIdentityModel(std::uint8_t model) { identityModel_.store(model); }
  // What SetIdentityModel stored last. Any thread.
  std::uint8_t IdentityModel() const { return identityModel_.load(); }

  // Drains the input queue; one call at a time (engine/answer_dispatcher.h).
  void PollReplies() { dispatcher_.PollReplies(); }

  // The flash plan (engine/plan_runner.h), on the worker's thread: done,
  // failed (already reported, with its box's text) or aborted (nothing
  // reported). RunFlashPlan() runs FlashPlan unless another plan was set
  // (tests run whole updates with small images this way).
  void SetPlan(std::span<const FlashStep> plan) { plan_ = plan; }
  PlanResult RunFlashPlan() { return runner_.RunFlashPlan(plan_); }
  // `plan` instead of the one set.
  PlanResult RunFlashPlan(std::span<const FlashStep> plan) { return runner_.RunFlashPlan(plan); }
  // One erase step of the plan.
  PlanResult EraseRegion(std::int32_t address, std::int32_t size) {
    return runner_.EraseRegion(address, size);
  }
  // One write step of the plan.
  PlanResult WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId) {
    return runner_.WriteImage(address, size, resourceId);
  }

  // A failure that ends the run: the log entry (log_entry::kNone for none),
  // then the error box, in that order; returns once the box is dismissed.
  // The run gives the controls back once it has ended.
  void ReportFailure(int logEntry, int textNumber) { runner_.ReportFailure(logEntry, textNumber); }

  // Where the dispatcher records the pedal's answers and the run's abort.
  ReplySignal& Signal() { return replySignal_; }
  // The worker's and the flash steps' view of the answers (worker thread only).
  AnswerWindow& Answers() { return answers_; }
  // Where the run reports; the worker's thread.
  UpdateObserver& Observer() { return observer_; }
  // The waits and pauses this engine runs with.
  const ProtocolTimes& Times() const { return times_; }

 private:
  std::atomic<std::uint8_t> identityModel_{kInitialIdentityModel};
  UpdateObserver& observer_;
  ProtocolTimes times_;
  std::span<const FlashStep> plan_{FlashPlan};
  ReplySignal replySignal_;
  AnswerWindow answers_{replySignal_};
  MessageSender sender_;
  AnswerDispatcher dispatcher_;
  PlanRunner runner_;
};

}  // namespace kv
