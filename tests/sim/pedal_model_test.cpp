// The pedal model against the host's own composers: what it answers, what
// its flash holds afterwards, and how scenario faults are counted.
#include "sim/pedal_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/firmware_images.h"
#include "engine/flash_plan.h"
#include "engine/sysex.h"

namespace kv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the seven-byte status answer the model sends to a vendor message: fixed framing around
// the model byte and the status code. The tests treat code 0 as acceptance and other codes as the
// refusals they name.
Bytes Status(std::uint8_t model, std::uint8_t code) { return {0xF0, 0x52, 0x00, model, 0x00, code, 0xF7}; }

class PedalFixture : public ::testing::Test {
 protected:
  // Replaces any earlier model, so state from a previous Make or scenario does not carry over. The
  // callback appends each answer and its delay to the parallel vectors that Send returns and the
  // tests read.
  void Make(Scenario scenario = {}) {
    model_ = std::make_unique<PedalModel>(
        std::move(scenario), [this](const std::uint8_t* d, std::size_t n, std::uint32_t delayMs) {
          replies_.emplace_back(d, d + n);
          delays_.push_back(delayMs);
        });
  }

  // Sends one host message and returns what the pedal answered to it.
  std::vector<Bytes> Send(const Bytes& message) {
    // Cleared first so the result holds only the answers produced while Receive handles this
    // message. The tests read them, delays included, as soon as Receive returns.
    replies_.clear();
    delays_.clear();
    model_->Receive(message.data(), message.size());
    return replies_;
  }
  // Composes into a buffer of the fixed request length and trims it to the length the composer
  // reports. The default model 0x5F is also the scenario's default, so these messages reach a
  // model made by Make().
  Bytes Mode(std::uint8_t command, std::uint8_t model = 0x5F) {
    Bytes m(kModeRequestLength);
    m.resize(ComposeModeRequest(m.data(), model, command));
    return m;
  }
  // Address and size go into the request as given. As the erase test shows, the model answers
  // status 3 when the range runs past its flash.
  Bytes Erase(std::int32_t address, std::int32_t size, std::uint8_t model = 0x5F) {
    Bytes m(kEraseRequestLength);
    m.resize(ComposeEraseRequest(m.data(), model, address, size));
    return m;
  }
  Bytes Write(std::int32_t address, const Bytes& data, std::uint8_t model = 0x5F) {
    // WriteDataMessageLength sizes the buffer for data.size() payload bytes, and the resize keeps
    // only what the composer wrote. The corruption test below changes the packed data, CRC group
    // and length field of such a message one at a time.
    Bytes m(WriteDataMessageLength(data.size()));
    m.resize(ComposeWriteData(m.data(), model, data.data(), address, data.size()));
    return m;
  }
  // Enters update mode and erases [address, address + size).
  void Prepare(std::int32_t address, std::int32_t size) {
    // Both steps must be acknowledged with status 0. Erasing first matters because a write can
    // only clear bits, so programming unerased flash fails with status 3.
    ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
    ASSERT_EQ(Send(Erase(address, size)), std::vector<Bytes>{Status(0x5F, 0)});
  }

  std::unique_ptr<PedalModel> model_;
  std::vector<Bytes> replies_;
  std::vector<std::uint32_t> delays_;  // of each reply to the last Send
};

// Fills length bytes with seed + 37·k modulo 256. Since 37 is odd, any 256 consecutive bytes take
// every value once; seed 0x80 gives 0x80, 0xA5, 0xCA, 0xEF, 0x14 for k = 0..4.
Bytes Pattern(std::size_t length, std::uint8_t seed) {
  Bytes data(length);
  for (std::size_t k = 0; k < length; ++k) {
    data[k] = static_cast<std::uint8_t>(seed + k * 37);
  }
  return data;
}

TEST_F(PedalFixture, IdentityReplyCarriesTheConfiguredModelAndForeignVendorMessagesAreIgnored) {
  // Three model bytes are tried, each with a new model, showing that the identity reply carries
  // whatever the scenario sets.
  for (std::uint8_t model : {0x5F, 0x57, 0x58}) {
    Scenario scenario;
    scenario.model = model;
    Make(scenario);
    // A MIDI universal identity request; the answer must be one 15-byte identity reply with the
    // configured model at byte 6.
    const std::vector<Bytes> replies = Send({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7});
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].size(), 15u);
    EXPECT_EQ(Bytes(replies[0].begin(), replies[0].begin() + 5), (Bytes{0xF0, 0x7E, 0x00, 0x06, 0x02}));
    EXPECT_EQ(replies[0][6], model);
    EXPECT_EQ(replies[0].back(), 0xF7);
    // Picks a model byte different from the configured one (0x5F when it is 0x57, else 0x57), so
    // vendor messages addressed to it must go unanswered.
    const std::uint8_t other = model == 0x57 ? 0x5F : 0x57;
    EXPECT_TRUE(Send(Mode(kCmdUpdateMode, other)).empty());
    EXPECT_TRUE(Send(Erase(0, 0x1000, other)).empty());
  }
  EXPECT_TRUE(Send({0xF0, 0x7E, 0x00, 0x07, 0x01, 0xF7}).empty());  // not General Information
  EXPECT_TRUE(Send({0xF0, 0x41, 0x00, 0x58, 0x01, 0xF7}).empty());  // another maker
}

TEST_F(PedalFixture, UpdateModeAnswerDecidesWhetherFlashCommandsAreTaken) {
  Scenario refusing;
  // Once the update-mode request is refused with the configured 11, erase and write are answered
  // with 11 too, and flash byte 0 keeps its old content.
  refusing.updateModeStatus = 11;
  Make(refusing);
  EXPECT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 11)});
  EXPECT_EQ(Send(Erase(0, 0x1000)), std::vector<Bytes>{Status(0x5F, 11)});
  EXPECT_EQ(Send(Write(0, Pattern(16, 1))), std::vector<Bytes>{Status(0x5F, 11)});
  EXPECT_EQ(model_->ReadFlash(0, 1)[0], FlashMemory::OldContent(0));

  // With the default scenario, flash commands sent before update mode is entered are also answered
  // 11, and finish leaves update mode again.
  Make();
  EXPECT_EQ(Send(Erase(0, 0x1000)), std::vector<Bytes>{Status(0x5F, 11)});  // not yet in update mode
  EXPECT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_TRUE(model_->InUpdateMode());
  EXPECT_EQ(Send(Mode(kCmdFinish)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_FALSE(model_->InUpdateMode());
  // Command byte 0x0B is not one the model knows, and it is answered with status 1 rather than
  // silence.
  EXPECT_EQ(Send({0xF0, 0x52, 0x00, 0x5F, 0x0B, 0xF7}),
            std::vector<Bytes>{Status(0x5F, 1)});  // unknown command
}

TEST_F(PedalFixture, EraseSetsExactlyTheRegionToFF) {
  Make();
  // Erases 0x1000..0x17FF. Reading 0x802 bytes from 0x0FFF takes one neighbour on each side,
  // 0x0FFF and 0x1800, which must keep their old content.
  Prepare(0x1000, 0x800);
  const Bytes around = model_->ReadFlash(0x0FFF, 0x802);
  EXPECT_EQ(around.front(), FlashMemory::OldContent(0x0FFF));
  EXPECT_EQ(around.back(), FlashMemory::OldContent(0x1800));
  EXPECT_EQ(Bytes(around.begin() + 1, around.end() - 1), Bytes(0x800, 0xFF));
  // 0x3FF000 + 0x2000 = 0x401000 ends past the flash, so the whole request is refused. Even its
  // first byte, which lies inside, is not erased.
  EXPECT_EQ(Send(Erase(0x3FF000, 0x2000)), std::vector<Bytes>{Status(0x5F, 3)});  // beyond the part
  EXPECT_EQ(model_->ReadFlash(0x3FF000, 1)[0], FlashMemory::OldContent(0x3FF000));
}

TEST_F(PedalFixture, WriteProgramsErasedFlashAndAcknowledges) {
  Make();
  // The erased region 0x40000..0x40FFF holds the 2048-byte write at 0x40800 in its second half.
  // One accepted write counts as one programmed chunk.
  Prepare(0x40000, 0x1000);
  const Bytes data = Pattern(2048, 0x80);
  EXPECT_EQ(Send(Write(0x40800, data)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(model_->ReadFlash(0x40800, 2048), data);
  EXPECT_EQ(model_->Counters().chunksProgrammed, 1u);
}

TEST_F(PedalFixture, WriteThatNeedsABitSetFailsWithStatus3AndKeepsWhatTheCellsCouldTake) {
  Make();
  ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  const Bytes data = Pattern(64, 0x11);
  // No erase came first, so the write needs bits set that the old content lacks and is answered
  // with status 3. The cells still take the clearing of bits, leaving old AND data, which is
  // checked byte by byte below.
  EXPECT_EQ(Send(Write(0x2000, data)), std::vector<Bytes>{Status(0x5F, 3)});  // never erased
  const Bytes flash = model_->ReadFlash(0x2000, 64);
  for (std::uint32_t k = 0; k < 64; ++k) {
    ASSERT_EQ(flash[k], FlashMemory::OldContent(0x2000 + k) & data[k]) << k;
  }
  // Rewriting programmed flash with other data fails the same way; the same
  // data again is harmless.
  ASSERT_EQ(Send(Erase(0x2000, 64)), std::vector<Bytes>{Status(0x5F, 0)});
  // After the erase the same data programs cleanly. Writing it again only asks to clear bits that
  // are already clear, so it is accepted.
  ASSERT_EQ(Send(Write(0x2000, data)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(Send(Write(0x2000, data)), std::vector<Bytes>{Status(0x5F, 0)});
  // Seed 0x12 makes every byte one more than with 0x11, and x + 1 always sets the lowest clear bit
  // of x (0x11 to 0x12 needs bit 1), so the rewrite fails.
  EXPECT_EQ(Send(Write(0x2000, Pattern(64, 0x12))), std::vector<Bytes>{Status(0x5F, 3)});
  // 0x3FFFF8 + 16 = 0x400008 runs past the flash, which also gives status 3.
  EXPECT_EQ(Send(Write(0x3FFFF8, Pattern(16, 1))), std::vector<Bytes>{Status(0x5F, 3)});  // beyond the part
}

TEST_F(PedalFixture, CorruptedWriteDataIsAnsweredWithStatus8AndNotProgrammed) {
  Make();
  Prepare(0, 0x1000);
  // The unaltered message, built once; each case changes its own copy so the original stays valid.
  const Bytes good = Write(0, Pattern(2048, 0x80));
  struct Case {
    const char* what;
    std::size_t position;  // byte changed, counted from the end when `fromEnd`
    bool fromEnd;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"data byte changed (CRC mismatch)", 100, false, 0x01},
      {"CRC group changed", 3, true, 0x00},
      {"packed byte with bit 7 set", 13, false, 0x81},
      {"length field not matching the message", 10, false, 0x01},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    // A position from the end counts back from the final byte, so position 3 in a message of n
    // bytes changes index n − 4.
    const std::size_t at = c.fromEnd ? bad.size() - 1 - c.position : c.position;
    // If the byte already holds the case's value, 0x02 is XORed into that value instead, so the
    // copy always differs from good. For example, a byte already 0x01 becomes 0x03.
    bad[at] = bad[at] == c.value ? static_cast<std::uint8_t>(c.value ^ 0x02) : c.value;
    EXPECT_EQ(Send(bad), std::vector<Bytes>{Status(0x5F, 8)}) << c.what;
  }
  Bytes shortened = good;
  // Dropping index 20 shortens the packed data by one byte, which must also be caught as status 8.
  shortened.erase(shortened.begin() + 20);
  EXPECT_EQ(Send(shortened), std::vector<Bytes>{Status(0x5F, 8)}) << "one packed byte missing";
  // No corrupted message programmed anything: the region is still all 0xFF from Prepare, and the
  // good message then succeeds on it.
  EXPECT_EQ(model_->ReadFlash(0, 2048), Bytes(2048, 0xFF));
  EXPECT_EQ(Send(good), std::vector<Bytes>{Status(0x5F, 0)});
}

TEST_F(PedalFixture, ChunkFaultsCountDistinctChunksAndApplyInOrder) {
  Scenario scenario;
  // Entries are index, drop flag, status and count, as the scenario parser fills them. Chunk 1
  // gets status 8 twice, then one dropped answer, then status 3 once; chunk 2 gets one drop.
  // Faults for one index apply in the listed order, one per send.
  scenario.chunkFaults = {{1, false, 8, 2}, {1, true, 0, 1}, {1, false, 3, 1}, {2, true, 0, 1}};
  Make(scenario);
  Prepare(0, 0x4000);
  const Bytes chunk0 = Write(0x0000, Pattern(2048, 1));
  const Bytes chunk1 = Write(0x0800, Pattern(2048, 2));
  const Bytes chunk2 = Write(0x1000, Pattern(2048, 3));
  // Resends of chunk1 keep index 1, because chunks are counted by distinct message. Its four
  // faults are used up before the fifth send is programmed.
  EXPECT_EQ(Send(chunk0), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(Send(chunk1), std::vector<Bytes>{Status(0x5F, 8)});
  EXPECT_EQ(Send(chunk1), std::vector<Bytes>{Status(0x5F, 8)});
  EXPECT_TRUE(Send(chunk1).empty());
  EXPECT_EQ(Send(chunk1), std::vector<Bytes>{Status(0x5F, 3)});
  EXPECT_EQ(model_->ReadFlash(0x0800, 1)[0], 0xFF) << "an injected answer writes nothing";
  EXPECT_EQ(Send(chunk1), std::vector<Bytes>{Status(0x5F, 0)});
  // Chunk 2 is the third distinct chunk, index 2, and its first send uses up its single drop.
  EXPECT_TRUE(Send(chunk2).empty());
  EXPECT_EQ(Send(chunk2), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(model_->ReadFlash(0x0800, 2048), Pattern(2048, 2));

  // The next update run meets the same faults again.
  ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(Send(chunk0), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(Send(chunk1), std::vector<Bytes>{Status(0x5F, 8)});
}

// Only the answer to the first send of the named message is late, on top
// of the reply delay, whatever that answer says; delays for one index add up.
TEST_F(PedalFixture, LateAnswersDelayOnlyTheFirstSendOfTheirMessage) {
  Scenario scenario;
  scenario.replyDelayMs = 5;
  // Both entries name chunk 1, so its lateness adds up to 320 ms. The answer goes out at 5 + 320 =
  // 325 ms, even though it is the injected status 8.
  scenario.lateChunks = {{1, 300}, {1, 20}};
  scenario.chunkFaults = {{1, false, 8, 1}};
  // Erase index 1 is the second distinct request, Erase(0x2000, 0x1000). Its first send is late at
  // 5 + 40 = 45 ms, its repeat only 5 ms.
  scenario.lateErases = {{1, 40}};
  // Finish is answered at 5 + 70 = 75 ms.
  scenario.lateFinishMs = 70;
  Make(scenario);
  ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  // The update-mode request has no late entry, so its answer shows only the 5 ms reply delay.
  EXPECT_EQ(delays_, std::vector<std::uint32_t>{5});
  const struct {
    Bytes message;
    std::uint8_t status;
    std::uint32_t delayMs;
  } steps[] = {
      {Erase(0, 0x2000), 0, 5},
      {Erase(0x2000, 0x1000), 0, 45},
      {Erase(0x2000, 0x1000), 0, 5},  // the same request again
      {Write(0x0000, Pattern(2048, 1)), 0, 5},
      {Write(0x0800, Pattern(2048, 2)), 8, 325},
      {Write(0x0800, Pattern(2048, 2)), 0, 5},
      {Mode(kCmdFinish), 0, 75},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Send(step.message), std::vector<Bytes>{Status(0x5F, step.status)});
    EXPECT_EQ(delays_, std::vector<std::uint32_t>{step.delayMs});
  }
}

// A pedal that becomes slow from a message on, answers one too many ahead
// of the real answer, or answers the same message twice.
TEST_F(PedalFixture, SlowAndSurplusAnswers) {
  Scenario scenario;
  scenario.replyDelayMs = 2;
  // From chunk index 1 on, every answer, finish included, takes 30 ms on top of the 2 ms delay,
  // making 32 ms. Answers before that keep 2 ms.
  scenario.slowFromChunk = {{1, 30}};
  // Chunk 1 first gets an unsolicited status 0 at the base 2 ms, ahead of its real answer, here
  // the injected status 8 at 32 ms. The resend gets only one answer.
  scenario.extraChunkStatus = {{1, 0}};
  scenario.chunkFaults = {{1, false, 8, 1}};
  // Chunk 2 is answered twice, the second copy 50 ms after the first: at 32 and 82 ms.
  scenario.twiceChunk = {{2, 50}};
  // The update-mode request is also answered twice, at 2 and 2 + 700 = 702 ms.
  scenario.twiceUpdateModeMs = {700};
  Make(scenario);
  EXPECT_EQ(Send(Mode(kCmdUpdateMode)), (std::vector<Bytes>{Status(0x5F, 0), Status(0x5F, 0)}));
  EXPECT_EQ(delays_, (std::vector<std::uint32_t>{2, 702}));
  const struct {
    Bytes message;
    std::vector<Bytes> answers;
    std::vector<std::uint32_t> delaysMs;
  } steps[] = {
      {Erase(0, 0x2000), {Status(0x5F, 0)}, {2}},
      {Write(0x0000, Pattern(2048, 1)), {Status(0x5F, 0)}, {2}},
      // slow from here on; the unsolicited success goes at once
      {Write(0x0800, Pattern(2048, 2)), {Status(0x5F, 0), Status(0x5F, 8)}, {2, 32}},
      {Write(0x0800, Pattern(2048, 2)), {Status(0x5F, 0)}, {32}},
      {Write(0x1000, Pattern(2048, 3)), {Status(0x5F, 0), Status(0x5F, 0)}, {32, 82}},
      {Mode(kCmdFinish), {Status(0x5F, 0)}, {32}},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Send(step.message), step.answers);
    EXPECT_EQ(delays_, step.delaysMs);
  }
}

TEST_F(PedalFixture, EraseFaultsCountDistinctRequests) {
  Scenario scenario;
  // Erase index 0 is answered status 5 on its first two sends. Erase index 1 is dropped on every
  // send; kForever is the count the parser gives to --sim-drop-erase.
  scenario.eraseFaults = {{0, false, 5, 2}, {1, true, 0, kForever}};
  Make(scenario);
  ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_EQ(Send(Erase(0xEF000, 0x1000)), std::vector<Bytes>{Status(0x5F, 5)});
  EXPECT_EQ(Send(Erase(0xEF000, 0x1000)), std::vector<Bytes>{Status(0x5F, 5)});
  // Answers injected by a fault do not erase, so the first byte keeps its old content.
  EXPECT_EQ(model_->ReadFlash(0xEF000, 1)[0], FlashMemory::OldContent(0xEF000));
  EXPECT_EQ(Send(Erase(0xEF000, 0x1000)), std::vector<Bytes>{Status(0x5F, 0)});
  // Erase(0, 0x40000) is a different request, so it takes index 1 and none of its sends is
  // answered.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(Send(Erase(0, 0x40000)).empty());
  }
  // A third distinct request is index 2, which has no fault, so the endless drop stays tied to
  // index 1.
  EXPECT_EQ(Send(Erase(0x3FD000, 0x3000)), std::vector<Bytes>{Status(0x5F, 0)});
}

TEST_F(PedalFixture, SilentPedalAndMissingFinishReply) {
  Scenario silent;
  // A silent model answers nothing, not even the identity request.
  silent.silent = true;
  Make(silent);
  EXPECT_TRUE(Send({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}).empty());
  EXPECT_TRUE(Send(Mode(kCmdUpdateMode)).empty());

  Scenario noFinish;
  // Without a finish reply the finish request is still counted, and the update-mode answer is
  // unaffected.
  noFinish.noFinishReply = true;
  Make(noFinish);
  EXPECT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  EXPECT_TRUE(Send(Mode(kCmdFinish)).empty());
  EXPECT_EQ(model_->Counters().finishRequests, 1u);
}

TEST_F(PedalFixture, OwnRequestsAndTheHostsAnswersAreSeenInOrderByTheTap) {
  std::vector<std::pair<Direction, Bytes>> seen;
  // Built directly rather than through Make so it can take a third argument: a tap called with the
  // direction and bytes of each message the model sends or receives.
  model_ = std::make_unique<PedalModel>(
      Scenario{},
      [this](const std::uint8_t* d, std::size_t n, std::uint32_t) { replies_.emplace_back(d, d + n); },
      [&seen](Direction dir, const std::uint8_t* d, std::size_t n) {
        seen.emplace_back(dir, Bytes(d, d + n));
      });
  // The model's own identity request carries 0x7F in the byte where the host's request in this
  // file carries 0x00.
  model_->SendIdentityRequest();
  const std::uint8_t payload[] = {0x12};
  // The command goes at byte 4, where status messages hold 0x00, and the payload follows it before
  // F7.
  model_->SendVendorCommand(0x05, payload);
  const Bytes hostIdentity = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x00, 0x00,
                              0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
  // Messages from the host are answers to the model's own requests: they get no reply and are
  // kept, in order, in HostAnswers.
  EXPECT_TRUE(Send(hostIdentity).empty());
  EXPECT_TRUE(Send(Status(0x5F, 0)).empty());
  EXPECT_EQ(model_->HostAnswers(), (std::vector<Bytes>{hostIdentity, Status(0x5F, 0)}));
  // The tap saw the two messages the model sent, then the two host answers as they arrived.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(Direction::kPedal, Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  EXPECT_EQ(seen[1], std::make_pair(Direction::kPedal, Bytes{0xF0, 0x52, 0x00, 0x5F, 0x05, 0x12, 0xF7}));
  EXPECT_EQ(seen[2].first, Direction::kHost);
  EXPECT_EQ(seen[3].first, Direction::kHost);
}

// The whole plan, driven straight into the model, leaves the images in place;
// one wrong byte or a stray write is named in the report.
TEST_F(PedalFixture, VerifyAfterTheWholePlan) {
  Make();
  ASSERT_EQ(Send(Mode(kCmdUpdateMode)), std::vector<Bytes>{Status(0x5F, 0)});
  // Before any write the flash holds its old content, so verifying against the images fails.
  EXPECT_FALSE(model_->Verify(EmbeddedImages()).ok);
  for (const FlashStep& step : FlashPlan) {
    if (step.operation == kOperationErase) {
      ASSERT_EQ(Send(Erase(step.address, step.size)), std::vector<Bytes>{Status(0x5F, 0)});
      continue;
    }
    const ImageBytes image = EmbeddedImages().Find(step.resourceId);
    // Each write step goes out as consecutive pieces at step.address + offset, each a full
    // kChunkSize bytes copied from the image.
    for (std::int32_t offset = 0; offset < step.size; offset += kChunkSize) {
      const Bytes chunk(image.data + offset, image.data + offset + kChunkSize);
      ASSERT_EQ(Send(Write(step.address + offset, chunk)), std::vector<Bytes>{Status(0x5F, 0)});
    }
  }
  const VerifyResult good = model_->Verify(EmbeddedImages());
  EXPECT_TRUE(good.ok);
  // The report counts the images and the bytes compared across them.
  EXPECT_EQ(good.line, "flash verified: 4 images, 3907584 bytes match");

  // Erase and rewrite one chunk of image 137 with a changed byte.
  const ImageBytes image137 = EmbeddedImages().Find(137);
  // These are bytes 0x1000..0x17FF of image 137. Flipping bit 0 of byte 5 alters offset 0x1005 =
  // 4101, and the report names 0x0F1005, so the image begins at 0xF0000.
  Bytes chunk(image137.data + 0x1000, image137.data + 0x1800);
  chunk[5] ^= 0x01;
  // The chunk is erased first, because writing changed data over programmed flash would fail with
  // status 3.
  ASSERT_EQ(Send(Erase(0xF1000, 0x800)), std::vector<Bytes>{Status(0x5F, 0)});
  ASSERT_EQ(Send(Write(0xF1000, chunk)), std::vector<Bytes>{Status(0x5F, 0)});
  const VerifyResult bad = model_->Verify(EmbeddedImages());
  EXPECT_FALSE(bad.ok);
  // rfind from position 0 can only match at the start, so this checks that the report begins with
  // the first mismatch and allows more text after it.
  EXPECT_EQ(bad.line.rfind("flash mismatch: image 137 at 0x0F1005 (offset 4101)", 0), 0u) << bad.line;

  // A FlashMemory filled directly from kImageRegions, with no messages, shows that VerifyFlash
  // works on any flash, not only the model's.
  FlashMemory reference;
  for (const ImageRegion& region : kImageRegions) {
    const ImageBytes image = EmbeddedImages().Find(region.resourceId);
    reference.Erase(region.address, region.size);
    reference.Program(region.address, image.data, image.size);
  }
  EXPECT_TRUE(VerifyFlash(reference, EmbeddedImages()).ok);
  // 0x3C0000..0x3C000F lies in no image region, so erasing it is reported as a change outside the
  // images.
  reference.Erase(0x3C0000, 0x10);
  EXPECT_EQ(VerifyFlash(reference, EmbeddedImages()).line,
            "flash mismatch: 0x3C0000 lies outside every image but was changed to 0xFF");
}

}  // namespace
}  // namespace kv::sim
