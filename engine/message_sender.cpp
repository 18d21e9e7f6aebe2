#include "engine/message_sender.h"

namespace kv {

static_assert(WriteDataMessageLength(kMaxChunkLength) <= kCompositionBufferSize);

int MessageSender::SendSysEx(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    return -1;
  }
  // The port keeps two senders' messages apart and returns once the driver
  // is done with these bytes.
  return outPort_.SendLong(data, length) == 1 ? 0 : -1;
}

// Each composer holds the composition buffer from its first byte until its
// SendSysEx has returned, so the dispatcher's answer can never overwrite a
// message the worker is still sending (and the other way round).

int MessageSender::SendWriteChunk(const std::uint8_t* data, std::int32_t address, std::size_t length) {
  std::lock_guard<std::mutex> lock(compositionMutex_);
  const std::size_t n = ComposeWriteData(compositionBuffer_, modelId_.load(), data, address, length);
  return n == 0 ? -1 : SendSysEx(compositionBuffer_, n);
}

int MessageSender::SendEraseRequest(std::int32_t address, std::int32_t size) {
  std::lock_guard<std::mutex> lock(compositionMutex_);
  const std::size_t n = ComposeEraseRequest(compositionBuffer_, modelId_.load(), address, size);
  return n == 0 ? -1 : SendSysEx(compositionBuffer_, n);
}

int MessageSender::SendStatus(std::uint8_t code) {
  std::lock_guard<std::mutex> lock(compositionMutex_);
  const std::size_t n = ComposeStatus(compositionBuffer_, modelId_.load(), code);
  return SendSysEx(compositionBuffer_, n);
}

int MessageSender::SendModeRequest(std::uint8_t command) {
  std::lock_guard<std::mutex> lock(compositionMutex_);
  const std::size_t n = ComposeModeRequest(compositionBuffer_, modelId_.load(), command);
  return n == 0 ? -1 : SendSysEx(compositionBuffer_, n);
}

}  // namespace kv
