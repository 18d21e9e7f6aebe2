// The simulated pedal's receive path: the host's bytes, however they are cut
// into reads, become the model's messages, and nothing the host sends makes
// the pedal stop hearing it.
#include "sim/host_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/pedal_model.h"

namespace kv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

class HostMessagesTest : public ::testing::Test {
 protected:
  HostMessagesTest()
      : model_(Scenario{}, [this](const std::uint8_t* data, std::size_t length,
                                  std::uint32_t) { replies_.emplace_back(data, data + length); }),
        host_(model_) {}

  // The replies to one read's bytes.
  std::vector<Bytes> Feed(const Bytes& bytes) {
    replies_.clear();
    host_.Feed(bytes);
    return replies_;
  }
  static bool IsIdentityReply(const Bytes& m) { return m.size() > 6 && m[1] == 0x7E && m[4] == 0x02; }

  std::vector<Bytes> replies_;
  PedalModel model_;
  HostMessages host_;
};

TEST_F(HostMessagesTest, AMessageSplitAcrossReadsIsAnsweredOnce) {
  EXPECT_TRUE(Feed({0xF0, 0x7E}).empty());
  EXPECT_TRUE(Feed({0x7F, 0x06, 0x01}).empty());
  const std::vector<Bytes> replies = Feed({0xF7});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(IsIdentityReply(replies[0]));
}

// A message cut short once left the pedal deaf for good: its buffer came
// back as an error and was never lent again. Found by fuzzing: a lone F0,
// then a whole identity request.
TEST_F(HostMessagesTest, AMessageCutShortLeavesThePedalHearing) {
  for (const Bytes& cut : {Bytes{0xF0}, Bytes{0xF0, 0x52, 0x00, 0x90}, Bytes{0xF0, 0x01, 0x02, 0xC0}}) {
    Feed(cut);
    const std::vector<Bytes> replies = Feed(kIdentityRequest);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsIdentityReply(replies[0]));
  }
  EXPECT_EQ(model_.Counters().identityRequests, 3u);
}

}  // namespace
}  // namespace kv::sim
