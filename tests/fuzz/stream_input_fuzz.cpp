// Device bytes through a byte-stream driver's SysEx assembly (the lent
// buffers of midi/drivers/lent_buffer_input.h behind midi/drivers/stream_driver.h,
// as ALSA, JACK and Web MIDI feed them) and the transcript driver in front of
// it, split where the input says, with gaps (an overrun, a full event ring),
// stops and restarts in between.
//
// What is checked, as those headers promise it:
// - a buffer comes back done, never with more bytes than it holds; a start
//   byte only at its beginning, an end byte only at its end; a piece that
//   does not end a message fills its buffer, and the next piece continues it;
// - the transcript has one line per message the device began: the message
//   whole, or as far as it got before a cut (a status byte, a gap, a stop,
//   the close). No line joins two messages, none is lost. The reference
//   below reads the same stream with no buffers at all;
// - the page's transcript in memory (ui/web/memory_transcript.h) keeps the
//   newest of those lines within its limits and says how many gave way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/lent_buffer_input.h"
#include "midi/drivers/stream_driver.h"
#include "midi/drivers/transcript_driver.h"
#include "tests/fuzz/fuzz_input.h"
#include "ui/web/memory_transcript.h"

namespace kv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FedStream final : public InputStream {
 public:
  FedStream(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance)
      : input_(handle, callback, instance) {}
  LentBufferInput& Input() override { return input_; }
  void Close() override {}

 private:
  LentBufferInput input_;
};

// One input port whose reader is the harness.
class FedDriver final : public StreamDriver {
 public:
  LentBufferInput* Input() { return stream_ ? &stream_->Input() : nullptr; }

 protected:
  std::vector<ListedPort> ListPorts(bool) override { return {ListedPort{"fed", PortNaming{"Fed", "1"}}}; }
  MmResult OpenOutput(const std::string&, std::shared_ptr<OutputStream>&) override { return kMmError; }
  MmResult OpenInput(const std::string&, MidiHandle handle, MidiInCallback callback, std::uintptr_t instance,
                     std::shared_ptr<InputStream>& stream) override {
    stream_ = std::make_shared<FedStream>(handle, callback, instance);
    stream = stream_;
    return kMmNoError;
  }

 private:
  std::shared_ptr<FedStream> stream_;
};

class Lines final : public TranscriptSink {
 public:
  void Write(TranscriptDirection direction, const std::uint8_t* data, std::size_t length) override {
    KV_FUZZ_CHECK(direction == TranscriptDirection::kPedal);
    lines.emplace_back(data, data + length);
    memory.Write(direction, data, length);
  }
  std::vector<Bytes> lines;
  static constexpr std::size_t kKeptMessages = 8;
  static constexpr std::size_t kKeptBytes = 16 * 1024;
  kv::MemoryTranscript memory{kKeptMessages, kKeptBytes};
};

// The messages the stream holds, read with nothing in the way: what the
// transcript must show.
class Reference {
 public:
  void Feed(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) Byte(data[i]);
  }
  void Cut() {
    if (open_) lines.push_back(Fitted(message_));
    open_ = false;
    message_.clear();
  }
  void Start() { started_ = true; }
  void Stop() {
    Cut();
    started_ = false;
  }
  std::vector<Bytes> lines;

 private:
  static Bytes Fitted(const Bytes& message) {
    return message.size() > kMaxTranscriptMessageLength
               ? Bytes(message.begin(), message.begin() + kMaxTranscriptMessageLength)
               : message;
  }
  void Byte(std::uint8_t byte) {
    if (!started_ || byte >= 0xF8) return;
    if (byte == 0xF0 || (byte >= 0x80 && byte != 0xF7)) {
      Cut();
      open_ = byte == 0xF0;
      if (open_) message_.push_back(byte);
      return;
    }
    if (!open_) return;
    message_.push_back(byte);
    if (byte == 0xF7) {
      lines.push_back(Fitted(message_));
      open_ = false;
      message_.clear();
    }
  }
  bool started_ = false;
  bool open_ = false;
  Bytes message_;
};

// The port's part: lends buffers and lends each again after it came back
// with bytes or as an error, checking every hand-back.
struct Port {
  MidiDriver* driver = nullptr;
  MidiHandle handle = 0;
  bool continuing = false;  // the last piece filled its buffer mid-message
  bool open = true;

  static void Callback(MidiHandle, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
                       std::uintptr_t) {
    auto* port = reinterpret_cast<Port*>(instance);
    if (message != kMimLongData && message != kMimLongError) return;
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    KV_FUZZ_CHECK(header != nullptr);
    KV_FUZZ_CHECK((header->flags.load() & kMidiHeaderDone) != 0);
    KV_FUZZ_CHECK(header->bytesRecorded <= header->bufferLength);
    const std::uint8_t* bytes = header->data;
    const std::uint32_t n = header->bytesRecorded;
    for (std::uint32_t i = 0; i < n; ++i) {
      KV_FUZZ_CHECK(bytes[i] < 0xF8);
      KV_FUZZ_CHECK(bytes[i] != 0xF0 || i == 0);
      KV_FUZZ_CHECK(bytes[i] != 0xF7 || i + 1 == n);
      KV_FUZZ_CHECK(bytes[i] < 0x80 || bytes[i] == 0xF0 || bytes[i] == 0xF7);
    }
    if (n > 0) {
      // A piece either starts a message or continues the one whose last
      // piece filled its buffer.
      KV_FUZZ_CHECK((bytes[0] == 0xF0) != port->continuing || message == kMimLongError);
      if (message == kMimLongError) KV_FUZZ_CHECK(bytes[0] == 0xF0 || port->continuing);
    }
    port->continuing = message == kMimLongData && n > 0 && bytes[n - 1] != 0xF7 && n == header->bufferLength;
    if (message == kMimLongError) port->continuing = false;
    if (port->open && (n > 0 || message == kMimLongError)) {
      KV_FUZZ_CHECK(port->driver->InAddBuffer(port->handle, header, kMidiHeaderSize) == kMmNoError);
    }
  }
};

}  // namespace
}  // namespace kv::midi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::midi;
  kv::fuzz::FuzzInput input(data, size);
  auto fed = std::make_shared<FedDriver>();
  auto lines = std::make_shared<Lines>();
  std::shared_ptr<MidiDriver> driver = TranscriptDriver::Wrap(fed, lines);

  // One to three buffers, of a size from one byte up, or the port's own.
  const std::uint8_t shape = input.Byte();
  const std::uint32_t bufferSize = (shape & 0x80) != 0 ? 8192 : 1 + (shape & 0x1F);
  const std::size_t buffers = 1 + (shape >> 5 & 0x03) % 3;
  std::vector<std::vector<std::uint8_t>> storage(buffers, std::vector<std::uint8_t>(bufferSize));
  std::vector<MidiHeader> headers(buffers);

  Port port;
  port.driver = driver.get();
  KV_FUZZ_CHECK(driver->InOpen(&port.handle, 0, &Port::Callback, reinterpret_cast<std::uintptr_t>(&port),
                               kCallbackFunction) == kMmNoError);
  for (std::size_t b = 0; b < buffers; ++b) {
    headers[b].data = storage[b].data();
    headers[b].bufferLength = bufferSize;
    KV_FUZZ_CHECK(driver->InPrepareHeader(port.handle, &headers[b], kMidiHeaderSize) == kMmNoError);
    KV_FUZZ_CHECK(driver->InAddBuffer(port.handle, &headers[b], kMidiHeaderSize) == kMmNoError);
  }
  LentBufferInput* stream = fed->Input();
  KV_FUZZ_CHECK(stream != nullptr);
  Reference reference;
  driver->InStart(port.handle);
  reference.Start();

  while (!input.Empty()) {
    const std::uint8_t op = input.Byte();
    switch (op >> 6) {
      case 0:
      case 1: {  // a read of up to 128 bytes
        std::size_t taken = 0;
        const std::uint8_t* run = input.Run(op & 0x7F, taken);
        stream->Feed(run, taken);
        reference.Feed(run, taken);
        break;
      }
      case 2: {  // a long run of one message's data bytes, to fill buffers
        const std::size_t length = (static_cast<std::size_t>(op & 0x3F) + 1) * 512;
        const std::uint8_t fill = input.Byte() & 0x7F;
        const std::vector<std::uint8_t> run(length, fill);
        stream->Feed(run.data(), run.size());
        reference.Feed(run.data(), run.size());
        break;
      }
      default:
        if ((op & 0x03) == 0) {  // bytes were lost here
          stream->Break();
          reference.Cut();
        } else if ((op & 0x03) == 1) {
          driver->InStop(port.handle);
          port.continuing = false;
          reference.Stop();
        } else {
          driver->InStart(port.handle);
          reference.Start();
        }
        break;
    }
  }
  // The port's Close: stop, reset, unprepare, close.
  driver->InStop(port.handle);
  reference.Stop();
  port.open = false;
  driver->InReset(port.handle);
  for (MidiHeader& header : headers) {
    KV_FUZZ_CHECK(driver->InUnprepareHeader(port.handle, &header, kMidiHeaderSize) == kMmNoError);
  }
  KV_FUZZ_CHECK(driver->InClose(port.handle) == kMmNoError);

  for (const auto& line : lines->lines) {
    KV_FUZZ_CHECK(!line.empty() && line[0] == 0xF0);
    KV_FUZZ_CHECK(line.size() <= kMaxTranscriptMessageLength);
  }
  KV_FUZZ_CHECK(lines->lines == reference.lines);

  // The newest lines that fit both limits, after a line that counts the rest.
  std::size_t kept = 0;
  std::size_t keptBytes = 0;
  while (kept < lines->lines.size() && kept < Lines::kKeptMessages &&
         keptBytes + lines->lines[lines->lines.size() - 1 - kept].size() <= Lines::kKeptBytes) {
    keptBytes += lines->lines[lines->lines.size() - 1 - kept].size();
    ++kept;
  }
  std::string expected;
  const std::size_t dropped = lines->lines.size() - kept;
  if (dropped > 0) {
    std::size_t droppedBytes = 0;
    for (std::size_t i = 0; i < dropped; ++i) droppedBytes += lines->lines[i].size();
    expected = "# " + std::to_string(dropped) + " earlier messages (" + std::to_string(droppedBytes) +
               " bytes) dropped\n";
  }
  std::string line;
  for (std::size_t i = dropped; i < lines->lines.size(); ++i) {
    ComposeTranscriptLine(line, TranscriptDirection::kPedal, lines->lines[i].data(), lines->lines[i].size());
    expected += line + "\n";
  }
  KV_FUZZ_CHECK(lines->memory.Text() == expected);
  return 0;
}
