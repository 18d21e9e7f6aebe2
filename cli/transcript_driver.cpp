/*
 * Wraps another MIDI driver and writes a transcript line for each long message: outgoing ones in
 * OutLongMsg, and incoming ones assembled from input buffers by RecordInput. InOpen places a Tap
 * between the inner driver and the caller's callback, and taps_ owns that Tap until InClose. Write
 * takes fileMutex_ and flushes after every line, so lines from the two directions do not
 * interleave.
 */
#include "cli/transcript_driver.h"

#include "sim/transcript.h"

namespace kv::cli {

std::shared_ptr<midi::MidiDriver> TranscriptDriver::Wrap(std::shared_ptr<midi::MidiDriver> inner,
                                                         const std::string& path, std::string& error) {
  // "w" empties an existing file. On failure the caller gets no driver, with the reason in
  // `error`.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot write the transcript '" + path + "'";
    return nullptr;
  }
  return std::shared_ptr<TranscriptDriver>(new TranscriptDriver(std::move(inner), file));
}

TranscriptDriver::TranscriptDriver(std::shared_ptr<midi::MidiDriver> inner, std::FILE* file)
    : inner_(std::move(inner)), file_(file) {}

TranscriptDriver::~TranscriptDriver() = default;

midi::MmResult TranscriptDriver::OutLongMsg(midi::MidiHandle handle, midi::MidiHeader* header,
                                            std::uint32_t headerSize) {
  if (header != nullptr && header->data != nullptr && header->bufferLength > 0) {
    // Logged before the inner driver sends, so a message is recorded even when its send fails.
    Write(sim::Direction::kHost, header->data, header->bufferLength);
  }
  return inner_->OutLongMsg(handle, header, headerSize);
}

midi::MmResult TranscriptDriver::InOpen(midi::MidiHandle* handle, std::uint32_t device,
                                        midi::MidiInCallback callback, std::uintptr_t instance,
                                        std::uint32_t flags) {
  auto tap = std::make_unique<Tap>();
  tap->self = this;
  tap->callback = callback;
  tap->instance = instance;
  const midi::MmResult result =
      inner_->InOpen(handle, device, &RecordInput, reinterpret_cast<std::uintptr_t>(tap.get()), flags);
  // On failure the tap is freed when `tap` leaves scope. Moving it into taps_ keeps its address,
  // which the inner driver already holds.
  if (result == midi::kMmNoError) {
    std::lock_guard lock(tapsMutex_);
    taps_[*handle] = std::move(tap);
  }
  return result;
}

midi::MmResult TranscriptDriver::InClose(midi::MidiHandle handle) {
  const midi::MmResult result = inner_->InClose(handle);
  if (result == midi::kMmNoError) {
    // No callback for the handle runs any more.
    std::lock_guard lock(tapsMutex_);
    taps_.erase(handle);
  }
  return result;
}

void TranscriptDriver::RecordInput(midi::MidiHandle handle, std::uint32_t message, std::uintptr_t instance,
                                   std::uintptr_t param1, std::uintptr_t param2) {
  auto* tap = reinterpret_cast<Tap*>(instance);
  if (message == midi::kMimLongData || message == midi::kMimLongError) {
    // Read before the caller has the buffer back and may lend it again.
    const auto* header = reinterpret_cast<const midi::MidiHeader*>(param1);
    if (header != nullptr && header->data != nullptr) {
      // One message can span several buffers, so bytes gather in the tap until the message ends.
      tap->message.insert(tap->message.end(), header->data, header->data + header->bytesRecorded);
    }
    // A message ends at its last byte; one cut short ends where it was cut.
    const bool ended =
        !tap->message.empty() && (tap->message.back() == 0xF7 || message == midi::kMimLongError);
    if (ended) {
      tap->self->Write(sim::Direction::kPedal, tap->message.data(), tap->message.size());
      tap->message.clear();
    }
  }
  // Every message, long or not, reaches the caller with the caller's own instance value.
  if (tap->callback != nullptr) tap->callback(handle, message, tap->instance, param1, param2);
}

void TranscriptDriver::Write(sim::Direction direction, const std::uint8_t* data, std::size_t length) {
  std::string line = sim::TranscriptLine(direction, data, length);
  line.push_back('\n');
  std::lock_guard lock(fileMutex_);
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace kv::cli
