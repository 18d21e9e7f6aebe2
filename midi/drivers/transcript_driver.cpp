#include "midi/drivers/transcript_driver.h"

#include <algorithm>

namespace kv::midi {

namespace {

class FileSink final : public TranscriptSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Write(TranscriptDirection direction, const std::uint8_t* data, std::size_t length) override {
    ComposeTranscriptLine(line_, direction, data, length);
    line_.push_back('\n');
    std::fwrite(line_.data(), 1, line_.size(), file_.get());
    std::fflush(file_.get());
  }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string line_;  // kept: its room is reused for every line
};

}  // namespace

std::shared_ptr<MidiDriver> TranscriptDriver::Wrap(std::shared_ptr<MidiDriver> inner, const std::string& path,
                                                   std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot write the transcript '" + path + "'";
    return nullptr;
  }
  return Wrap(std::move(inner), std::make_shared<FileSink>(file));
}

std::shared_ptr<MidiDriver> TranscriptDriver::Wrap(std::shared_ptr<MidiDriver> inner,
                                                   std::shared_ptr<TranscriptSink> sink) {
  return std::shared_ptr<TranscriptDriver>(new TranscriptDriver(std::move(inner), std::move(sink)));
}

TranscriptDriver::TranscriptDriver(std::shared_ptr<MidiDriver> inner, std::shared_ptr<TranscriptSink> sink)
    : WrappingDriver(std::move(inner)), sink_(std::move(sink)) {}

TranscriptDriver::~TranscriptDriver() = default;

MmResult TranscriptDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  if (header != nullptr && header->data != nullptr && header->bufferLength > 0) {
    Write(TranscriptDirection::kHost, header->data, header->bufferLength);
  }
  return Inner().OutLongMsg(handle, header, headerSize);
}

MmResult TranscriptDriver::InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback,
                                  std::uintptr_t instance, std::uint32_t flags) {
  auto tap = std::make_unique<Tap>();
  tap->self = this;
  tap->callback = callback;
  tap->instance = instance;
  const MmResult result =
      Inner().InOpen(handle, device, &RecordInput, reinterpret_cast<std::uintptr_t>(tap.get()), flags);
  if (result == kMmNoError) {
    std::lock_guard lock(tapsMutex_);
    taps_[*handle] = std::move(tap);
  }
  return result;
}

MmResult TranscriptDriver::InClose(MidiHandle handle) {
  const MmResult result = Inner().InClose(handle);
  if (result == kMmNoError) {
    // No callback for the handle runs any more. A message still open ends
    // here, cut short, as at any other cut.
    std::unique_ptr<Tap> tap;
    {
      std::lock_guard lock(tapsMutex_);
      if (auto found = taps_.find(handle); found != taps_.end()) {
        tap = std::move(found->second);
        taps_.erase(found);
      }
    }
    if (tap && !tap->message.empty())
      Write(TranscriptDirection::kPedal, tap->message.data(), tap->message.size());
  }
  return result;
}

void TranscriptDriver::RecordInput(MidiHandle handle, std::uint32_t message, std::uintptr_t instance,
                                   std::uintptr_t param1, std::uintptr_t param2) {
  auto* tap = reinterpret_cast<Tap*>(instance);
  if (message == kMimLongData || message == kMimLongError) {
    // Read before the caller has the buffer back and may lend it again.
    const auto* header = reinterpret_cast<const MidiHeader*>(param1);
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (header != nullptr && header->data != nullptr) {
      data = header->data;
      length = std::min(header->bytesRecorded, header->bufferLength);
    }
    tap->self->Collect(*tap, data, length, message == kMimLongError);
  }
  if (tap->callback != nullptr) tap->callback(handle, message, tap->instance, param1, param2);
}

void TranscriptDriver::Collect(Tap& tap, const std::uint8_t* data, std::size_t length, bool cut) {
  // A piece that starts a message ends the one before it, which was cut
  // where no report said so (input stopped in the middle of it, say): two
  // messages are never one line.
  if (length > 0 && data[0] == 0xF0) {
    if (!tap.message.empty()) Write(TranscriptDirection::kPedal, tap.message.data(), tap.message.size());
    tap.message.clear();
    tap.overflowing = false;
  }
  if (length > 0 && !tap.overflowing) {
    const std::size_t room = kMaxTranscriptMessageLength - tap.message.size();
    if (length > room) {
      // A message that never ends must not take the memory: its line holds
      // the first kMaxTranscriptMessageLength bytes, and ends there as a cut
      // one does; the rest of it is not kept.
      tap.message.insert(tap.message.end(), data, data + room);
      Write(TranscriptDirection::kPedal, tap.message.data(), tap.message.size());
      tap.message.clear();
      tap.overflowing = true;
    } else {
      tap.message.insert(tap.message.end(), data, data + length);
    }
  }
  // A message ends at its last byte; one cut short ends where it was cut.
  const bool ended = cut || (length > 0 && data[length - 1] == 0xF7);
  if (ended) {
    if (!tap.message.empty()) Write(TranscriptDirection::kPedal, tap.message.data(), tap.message.size());
    tap.message.clear();
    tap.overflowing = false;
  }
}

void TranscriptDriver::Write(TranscriptDirection direction, const std::uint8_t* data, std::size_t length) {
  std::lock_guard lock(sinkMutex_);
  sink_->Write(direction, data, length);
}

}  // namespace kv::midi
