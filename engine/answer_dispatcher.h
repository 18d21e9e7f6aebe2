// What the engine does with what the pedal sends: drains the input queue on
// the timer's thread, records the pedal's answers in the reply signal for the
// worker, and answers the pedal's own requests through the sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/message_sender.h"
#include "engine/reply_signal.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace kv {

// What the dispatcher does with byte 5 of the pedal's status message: records
// it as the pedal's answer, except the reset byte 0xFF, which aborts the run.
void RecordStatusByte(ReplySignal& signal, std::uint8_t status);

class AnswerDispatcher {
 public:
  // `modelId`: the model whose vendor messages are taken; `identityModel`:
  // byte 6 of the host's identity reply. Both are read as each message comes.
  // Everything given must outlive the dispatcher.
  AnswerDispatcher(midi::CMidiInPort& inPort, const midi::CMidiOutPort& outPort, MessageSender& sender,
                   ReplySignal& signal, const std::atomic<std::uint8_t>& modelId,
                   const std::atomic<std::uint8_t>& identityModel)
      : inPort_(inPort),
        outPort_(outPort),
        sender_(sender),
        signal_(signal),
        modelId_(modelId),
        identityModel_(identityModel) {}
  AnswerDispatcher(const AnswerDispatcher&) = delete;
  AnswerDispatcher& operator=(const AnswerDispatcher&) = delete;

  // Acts on what was queued when the call began and notes a device that has
  // gone. Any thread (the timer's in a program); a call made while another
  // runs returns at once and does nothing.
  void PollReplies();

 private:
  void Dispatch(const std::uint8_t* m, std::uint32_t length);

  midi::CMidiInPort& inPort_;
  const midi::CMidiOutPort& outPort_;
  MessageSender& sender_;
  ReplySignal& signal_;
  const std::atomic<std::uint8_t>& modelId_;
  const std::atomic<std::uint8_t>& identityModel_;
  std::mutex pollMutex_;
};

}  // namespace kv
