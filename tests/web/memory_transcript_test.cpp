// The page's transcript in memory: the newest messages as lines, and a
// device that keeps sending cannot make it grow without end.
#include "ui/web/memory_transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {
namespace {

using midi::TranscriptDirection;

// Lets a test write a message as a braced byte list; the transcript itself takes a pointer and a
// length.
void Write(MemoryTranscript& transcript, TranscriptDirection direction, std::vector<std::uint8_t> bytes) {
  transcript.Write(direction, bytes.data(), bytes.size());
}

TEST(MemoryTranscriptTest, KeepsTheRunAsLines) {
  MemoryTranscript transcript;
  Write(transcript, TranscriptDirection::kHost, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  Write(transcript, TranscriptDirection::kPedal, {0xF0, 0x0A, 0xF7});
  // Each message is one line: the direction word, then its bytes as upper-case two-digit hex
  // separated by spaces.
  EXPECT_EQ(transcript.Text(), "host F0 7E 7F 06 01 F7\npedal F0 0A F7\n");
  transcript.Clear();
  EXPECT_EQ(transcript.Text(), "");
}

// Found by fuzzing: every message stayed until the next Execute.
TEST(MemoryTranscriptTest, KeepsOnlyTheNewestAndSaysWhatGaveWay) {
  struct Case {
    const char* what;
    std::size_t maxMessages;
    std::size_t maxBytes;
    std::string text;
  };
  // Five 3-byte messages. By count, a limit of 2 keeps messages 4 and 5 and drops 3 messages of 9
  // bytes. By bytes, a limit of 7 keeps two messages (6 bytes), since a third would make 9. With 5
  // and 15, all fifteen bytes fit, so reaching a limit exactly drops nothing.
  const Case cases[] = {
      {"by count", 2, 1000, "# 3 earlier messages (9 bytes) dropped\npedal F0 04 F7\npedal F0 05 F7\n"},
      {"by bytes", 100, 7, "# 3 earlier messages (9 bytes) dropped\npedal F0 04 F7\npedal F0 05 F7\n"},
      {"nothing dropped", 5, 15,
       "pedal F0 01 F7\npedal F0 02 F7\npedal F0 03 F7\npedal F0 04 F7\npedal F0 05 F7\n"},
  };
  for (const Case& c : cases) {
    MemoryTranscript transcript(c.maxMessages, c.maxBytes);
    for (std::uint8_t n = 1; n <= 5; ++n) Write(transcript, TranscriptDirection::kPedal, {0xF0, n, 0xF7});
    EXPECT_EQ(transcript.Text(), c.text) << c.what;
  }
}

TEST(MemoryTranscriptTest, ALongFloodKeepsTheLimits) {
  // Ten 9-byte messages make 90 bytes, under 100, so the count limit is the one that binds: 99990
  // messages are dropped, 99990 × 9 = 899910 bytes.
  MemoryTranscript transcript(10, 100);
  std::vector<std::uint8_t> message(9, 0x22);
  for (int n = 0; n < 100000; ++n) {
    // The second byte varies with n so the newest message can be found: 99999 & 0x7F = 0x1F.
    message[1] = static_cast<std::uint8_t>(n & 0x7F);
    transcript.Write(TranscriptDirection::kPedal, message.data(), message.size());
  }
  const std::string text = transcript.Text();
  EXPECT_EQ(text.rfind("# 99990 earlier messages (899910 bytes) dropped\n", 0), 0u) << text.substr(0, 80);
  // The newest ten: message 99999 last.
  EXPECT_NE(text.find("pedal 22 1F 22 22 22 22 22 22 22\n"), std::string::npos);
  // Ten message lines plus the one header line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

}  // namespace
}  // namespace kv
