#include "engine/answer_dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/protocol_words.h"
#include "engine/sysex.h"

namespace kv {
namespace {

// MIDI's real-time reset. No data byte can hold it, so it is no status a
// pedal can report; read where a status belongs, it ends the run as the
// host's own abort does: at once and without a report.
constexpr std::uint8_t kResetByte = 0xFF;

}  // namespace

void RecordStatusByte(ReplySignal& signal, std::uint8_t status) {
  if (status == kResetByte) {
    signal.Abort();
    return;
  }
  signal.Record(status);
}

// Acts on one received entry. Every byte read is checked against the entry's
// length first: a message too short for a byte that a test or an action
// needs is dropped without effect. The results of the answers are ignored:
// a lost answer shows up to the pedal as a reply that does not come.
void AnswerDispatcher::Dispatch(const std::uint8_t* m, std::uint32_t length) {
  if (length < 5 || m[0] != kSysExStart) {
    return;
  }
  if (m[1] == kVendorId) {
    if (m[3] != modelId_.load()) {
      return;
    }
    switch (m[4]) {
      case kCmdStatus:
        if (length < 6) {
          return;
        }
        RecordStatusByte(signal_, m[5]);
        return;
      case kCmdUpdateMode:
      case kCmdFinish:
      case kCmdPedalRequest:
        sender_.SendStatus(pedal_status::kOk);
        return;
      case kCmdWriteData:  // from the pedal: an acknowledgement
        signal_.Record(pedal_status::kOk);
        return;
      case kCmdPedalNotice:
        return;
      default:
        sender_.SendStatus(pedal_status::kRejected);
        return;
    }
  }
  if (m[1] == kUniversalNonRealTime) {
    if (m[3] != kGeneralInformation) {
      return;
    }
    switch (m[4]) {
      case kIdentityRequestSubId: {
        std::uint8_t reply[kHostIdentityReplyLength];
        StoreHostIdentityReply(reply, identityModel_.load());
        sender_.SendSysEx(reply, sizeof reply);
        return;
      }
      case kIdentityReplySubId:
        if (length < 7) {
          return;
        }
        signal_.detectedModel.store(m[6]);
        signal_.Record(pedal_status::kOk);
        return;
      default:
        sender_.SendStatus(pedal_status::kRejected);
        return;
    }
  }
}

void AnswerDispatcher::PollReplies() {
  // A tick that comes while a call still runs (an answer blocks until the
  // driver has sent it) leaves the queue to that call.
  std::unique_lock<std::mutex> lock(pollMutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    return;
  }
  // Only what was queued when the call began: a device that sends without
  // pause (each answer of ours may bring a new request) can slow the
  // dispatcher but never keep the timer thread in one call; what arrives
  // meanwhile waits for the next tick. The entry stays valid until it is
  // removed.
  for (std::size_t budget = inPort_.QueuedCount(); budget > 0; --budget) {
    const midi::SysExView message = inPort_.GetFirstMessage();
    if (!message) {
      break;
    }
    Dispatch(message.data, message.length);
    inPort_.RemoveFirstMessage();
  }
  // What arrived before the device went has been handled above; from here on
  // the waits end as their time-outs would.
  if (inPort_.DeviceGone() || outPort_.DeviceGone()) {
    signal_.SetDeviceGone();
  }
}

}  // namespace kv
