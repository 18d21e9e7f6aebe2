// What the engine sends: every message the host composes, written into one
// composition buffer and handed to the output port. The worker's requests and
// the dispatcher's answers both come through here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/sysex.h"
#include "midi/midi_out_port.h"

namespace kv {

class MessageSender {
 public:
  // `modelId`: the model byte every vendor message carries, read as each is
  // composed. Both must outlive the sender.
  MessageSender(midi::CMidiOutPort& outPort, const std::atomic<std::uint8_t>& modelId)
      : outPort_(outPort), modelId_(modelId) {}
  MessageSender(const MessageSender&) = delete;
  MessageSender& operator=(const MessageSender&) = delete;

  // Every send returns 0 once the driver is done with the whole message, -1
  // when it was not sent (nothing to send, a message the layout cannot
  // carry, or a port that did not take it). Any thread: two senders'
  // messages go out one after the other, each whole.
  int SendSysEx(const std::uint8_t* data, std::size_t length);
  // One write-data message: `length` bytes of `data` for flash `address`.
  int SendWriteChunk(const std::uint8_t* data, std::int32_t address, std::size_t length);
  // The erase request for `size` bytes from `address`.
  int SendEraseRequest(std::int32_t address, std::int32_t size);
  // The host's status message carrying `code`.
  int SendStatus(std::uint8_t code);
  // The update-mode (0x01) or finish (0x04) request.
  int SendModeRequest(std::uint8_t command);

 private:
  midi::CMidiOutPort& outPort_;
  const std::atomic<std::uint8_t>& modelId_;
  // Held by a composer from its first byte until its SendSysEx returns.
  std::mutex compositionMutex_;
  std::uint8_t compositionBuffer_[kCompositionBufferSize];
};

}  // namespace kv
