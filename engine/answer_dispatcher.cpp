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

namespace {

// Byte `at` of a received entry, when the message holds it: one too short
// for it has ended before (the entry is shorter, or its end marker stands
// there or earlier; what follows an end marker is no part of it).
bool ByteBeforeEnd(const std::uint8_t* m, std::uint32_t length, std::uint32_t at, std::uint8_t& byte) {
  if (at >= length) {
    return false;
  }
  for (std::uint32_t i = 1; i <= at; ++i) {
    if (m[i] == kSysExEnd) {
      return false;
    }
  }
  byte = m[at];
  return true;
}

}  // namespace

// Acts on one received entry. Every byte read is checked first: a message
// too short for a byte that a test or an action needs (the entry ends, or its
// end marker stands in that place) is dropped without effect. The results of
// the answers are ignored: a lost answer shows up to the pedal as a reply
// that does not come.
void AnswerDispatcher::Dispatch(const std::uint8_t* m, std::uint32_t length) {
  std::uint8_t maker = 0;
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  if (length < 1 || m[0] != kSysExStart || !ByteBeforeEnd(m, length, 1, maker) ||
      !ByteBeforeEnd(m, length, 3, group) || !ByteBeforeEnd(m, length, 4, command)) {
    return;
  }
  std::uint8_t value = 0;
  if (maker == kVendorId) {
    if (group != modelId_.load()) {
      return;
    }
    switch (command) {
      case kCmdStatus:
        if (!ByteBeforeEnd(m, length, 5, value)) {
          return;
        }
        RecordStatusByte(signal_, value);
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
  if (maker == kUniversalNonRealTime) {
    if (group != kGeneralInformation) {
      return;
    }
    switch (command) {
      case kIdentityRequestSubId: {
        std::uint8_t reply[kHostIdentityReplyLength];
        StoreHostIdentityReply(reply, identityModel_.load());
        sender_.SendSysEx(reply, sizeof reply);
        return;
      }
      case kIdentityReplySubId:
        if (!ByteBeforeEnd(m, length, 6, value)) {
          return;
        }
        signal_.detectedModel.store(value);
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
