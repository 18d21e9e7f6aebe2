// The transcript of what a device sends, over a byte-stream driver: one line
// per message, whole or cut, however the message fell into lent buffers.
#include "midi/drivers/transcript_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/lent_buffer_input.h"
#include "midi/drivers/stream_driver.h"
#include "midi/midi_in_port.h"

namespace kv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One input port whose reader is the test.
class FedDriver final : public StreamDriver {
 public:
  LentBufferInput& Input() { return stream_->Input(); }

 protected:
  class Stream final : public InputStream {
   public:
    Stream(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance)
        : input_(handle, callback, instance) {}
    LentBufferInput& Input() override { return input_; }
    void Close() override {}

   private:
    LentBufferInput input_;
  };
  std::vector<ListedPort> ListPorts(bool) override { return {ListedPort{"fed", PortNaming{"Fed", "1"}}}; }
  MmResult OpenOutput(const std::string&, std::shared_ptr<OutputStream>&) override { return kMmError; }
  MmResult OpenInput(const std::string&, MidiHandle handle, MidiInCallback callback, std::uintptr_t instance,
                     std::shared_ptr<InputStream>& stream) override {
    stream_ = std::make_shared<Stream>(handle, callback, instance);
    stream = stream_;
    return kMmNoError;
  }

 private:
  std::shared_ptr<Stream> stream_;
};

class Lines final : public TranscriptSink {
 public:
  void Write(TranscriptDirection, const std::uint8_t* data, std::size_t length) override {
    lines.emplace_back(data, data + length);
  }
  std::vector<Bytes> lines;
};

// The input port on the transcript driver over the fed driver, as a run on
// real ports has it.
class TranscriptTest : public ::testing::Test {
 protected:
  TranscriptTest() : driver_(TranscriptDriver::Wrap(fed_, lines_)), port_(*driver_) {
    EXPECT_EQ(port_.Start(), 1);
  }
  void Feed(const Bytes& bytes) { fed_->Input().Feed(bytes.data(), bytes.size()); }

  std::shared_ptr<FedDriver> fed_ = std::make_shared<FedDriver>();
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  std::shared_ptr<MidiDriver> driver_;
  CMidiInPort port_;
};

Bytes Message(std::size_t length) {
  Bytes m(length, 0x11);
  m.front() = 0xF0;
  m.back() = 0xF7;
  return m;
}

// Found by fuzzing: a message that had filled the port's buffer exactly and
// was then cut showed as one line with the next message.
TEST_F(TranscriptTest, AMessageCutOnABufferBoundaryIsALineOfItsOwn) {
  for (const bool gap : {false, true}) {
    SCOPED_TRACE(gap ? "cut by a gap" : "cut by a start byte");
    lines_->lines.clear();
    Bytes cut = Message(kInputBufferSize);
    cut.back() = 0x22;  // no end: the buffer is full, the message goes on
    Feed(cut);
    if (gap) fed_->Input().Break();
    Feed(Message(7));
    ASSERT_EQ(lines_->lines.size(), 2u);
    EXPECT_EQ(lines_->lines[0], cut);
    EXPECT_EQ(lines_->lines[1], Message(7));
  }
}

// A device that sends one SysEx without end takes no more memory than the
// limit: its line stops there, and what follows is transcribed as usual.
TEST_F(TranscriptTest, AMessageWithoutEndIsCutAtTheLimit) {
  Bytes endless = Message(kMaxTranscriptMessageLength + 3 * kInputBufferSize);
  endless.pop_back();
  Feed(endless);
  Feed(Message(7));
  ASSERT_EQ(lines_->lines.size(), 2u);
  EXPECT_EQ(lines_->lines[0], Bytes(endless.begin(), endless.begin() + kMaxTranscriptMessageLength));
  EXPECT_EQ(lines_->lines[1], Message(7));

  // Found by fuzzing: one that input stopped in while it was beyond the
  // limit made the next message vanish from the transcript.
  Feed(endless);
  fed_->Input().Stop();
  fed_->Input().Start();
  Feed(Message(9));
  ASSERT_EQ(lines_->lines.size(), 4u);
  EXPECT_EQ(lines_->lines[3], Message(9));
}

TEST_F(TranscriptTest, AMessageStillOpenAtTheCloseIsWrittenCut) {
  const Bytes head = {0xF0, 0x52, 0x00};
  Feed(Message(5));
  Feed(head);
  port_.Close();
  ASSERT_EQ(lines_->lines.size(), 2u);
  EXPECT_EQ(lines_->lines[1], head);
}

}  // namespace
}  // namespace kv::midi
