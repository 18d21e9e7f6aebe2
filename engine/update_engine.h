// The engine operations of an update: composing and sending messages,
// dispatching the pedal's replies and running the flash plan. One object
// holds what they use, so the engine runs with no window at all; the dialog
// hub, the command line and the tests each own one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "engine/answer_window.h"
#include "engine/firmware_images.h"
#include "engine/flash_plan.h"
#include "engine/protocol_times.h"
#include "engine/reply_signal.h"
#include "engine/run_outcome.h"
#include "engine/sysex.h"
#include "engine/update_observer.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace kv {

class UpdateEngine {
 public:
  UpdateEngine(midi::CMidiOutPort& outPort, midi::CMidiInPort& inPort, UpdateObserver& observer,
               const ProtocolTimes& times = kProductionTimes, const ImageSource& images = EmbeddedImages());
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // Sending. 0 sent, -1 not sent.
  int SendSysEx(const std::uint8_t* data, std::size_t length);
  int SendWriteChunk(const std::uint8_t* data, std::int32_t address, std::size_t length);
  int SendEraseRequest(std::int32_t address, std::int32_t size);
  int SendStatus(std::uint8_t code);
  // The update-mode (0x01) or finish (0x04) request, composed with ModelId.
  int SendModeRequest(std::uint8_t command);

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
  std::uint8_t IdentityModel() const { return identityModel_.load(); }

  // Drains the input queue; one call at a time.
  void PollReplies();

  // The flash plan. 0 success, -1 failed (already reported) or aborted.
  // RunFlashPlan() runs FlashPlan unless another plan was set (tests run
  // whole updates with small images this way).
  void SetPlan(std::span<const FlashStep> plan) { plan_ = plan; }
  int RunFlashPlan();
  int RunFlashPlan(std::span<const FlashStep> plan);
  int EraseRegion(std::int32_t address, std::int32_t size);
  int WriteImage(std::int32_t address, std::int32_t size, std::int32_t resourceId);

  // A failure that ends the run: the log entry (log_entry::kNone for none),
  // then the error box, in that order; the run gives the controls back once
  // it has ended. Returns -1 and remembers `textNumber` for TakeFailure.
  int ReportFailure(int logEntry, int textNumber);
  // The text of the last failure reported since the previous call, or 0.
  int TakeFailure();

  ReplySignal& Signal() { return replySignal_; }
  // The worker's and the flash steps' view of the answers (worker thread only).
  AnswerWindow& Answers() { return answers_; }
  UpdateObserver& Observer() { return observer_; }
  const ProtocolTimes& Times() const { return times_; }

 private:
  void Pause(std::uint32_t milliseconds);

  // The image WriteImage is sending and how many of its bytes it sends.
  const std::uint8_t* imageData = nullptr;
  std::int32_t imageSize = 0;
  // Written and read on the worker's thread only.
  int reportedFailure_ = 0;
  // The wait of the last message the plan sent: the most the host listens
  // for an answer still on its way from it.
  std::uint32_t lastWaitMs_ = 0;
  std::atomic<std::uint8_t> identityModel_{kInitialIdentityModel};

  midi::CMidiOutPort& outPort_;
  midi::CMidiInPort& inPort_;
  UpdateObserver& observer_;
  ProtocolTimes times_;
  const ImageSource& images_;
  std::span<const FlashStep> plan_{FlashPlan};
  ReplySignal replySignal_;
  AnswerWindow answers_{replySignal_};

  // Held by a composer from its first byte until its SendSysEx returns.
  std::mutex compositionMutex_;
  std::uint8_t compositionBuffer_[kCompositionBufferSize];
  std::mutex pollMutex_;
};

// One update run, on the caller's thread; reports through the engine's
// observer and returns how the run ended.
RunOutcome CarryOutUpdate(UpdateEngine& engine);

// The worker's thread procedure: CarryOutUpdate, returning 0 on every path.
int UpdateWorker(UpdateEngine& engine);

// The models the worker accepts, searched from the front.
constexpr std::uint8_t AcceptedModels[2] = {0x57, 0x5F};

}  // namespace kv
