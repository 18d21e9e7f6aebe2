#include "engine/reply_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ReplySignal, StartsWithNoAnswerNoModelAndNoAbort) {
  ReplySignal signal;
  EXPECT_EQ(signal.AnswerCount(), 0u);
  EXPECT_EQ(signal.detectedModel.load(), 0x00);
  EXPECT_FALSE(signal.Aborted());
  EXPECT_FALSE(signal.DeviceGone());
  EXPECT_EQ(signal.WaitBeyond(0, Clock::now() + std::chrono::milliseconds(5)).count, 0u)
      << "the wait ran out";
}

// Answers are numbered; a wait looks only beyond the number it names and
// takes the newest status.
TEST(ReplySignal, NumberedAnswers) {
  ReplySignal signal;
  signal.Record(8);
  signal.Record(0);
  EXPECT_EQ(signal.AnswerCount(), 2u);
  AnswerSnapshot seen = signal.WaitBeyond(0, Clock::now());
  EXPECT_EQ(seen.count, 2u);
  EXPECT_EQ(seen.status, 0);
  EXPECT_FALSE(seen.aborted);
  seen = signal.WaitBeyond(2, Clock::now() + std::chrono::milliseconds(5));
  EXPECT_EQ(seen.count, 2u) << "nothing beyond answer 2: the wait ran out";
}

// The abort wakes a wait that has no limit, and holds: an answer recorded
// after it (a reply still in the queue as the dialog closed) does not hide
// it, and every later wait ends at once, until Reset.
TEST(ReplySignal, AbortEndsEveryWaitUntilReset) {
  ReplySignal signal;
  signal.Record(0);
  std::thread waiter([&signal] { EXPECT_TRUE(signal.WaitBeyond(1, Clock::time_point::max()).aborted); });
  signal.Abort();
  waiter.join();  // a wait that never ends fails by the test's time-out
  signal.Record(0);
  EXPECT_TRUE(signal.Aborted());
  EXPECT_TRUE(signal.WaitBeyond(5, Clock::time_point::max()).aborted);

  signal.Reset();  // the next run starts without it
  EXPECT_FALSE(signal.Aborted());
  const AnswerSnapshot seen = signal.WaitBeyond(2, Clock::now());
  EXPECT_FALSE(seen.aborted);
  EXPECT_EQ(seen.count, 2u) << "Reset keeps the answers' numbers";
}

// A device that has gone ends every wait at once, as a time-out, until
// Reset; an answer recorded before it is still found.
TEST(ReplySignal, DeviceGoneEndsEveryWaitUntilReset) {
  ReplySignal signal;
  std::thread waiter([&signal] {
    const AnswerSnapshot seen = signal.WaitBeyond(0, Clock::time_point::max());
    EXPECT_EQ(seen.count, 0u);
    EXPECT_FALSE(seen.aborted);
  });
  signal.SetDeviceGone();
  waiter.join();  // a wait that never ends fails by the test's time-out
  EXPECT_TRUE(signal.DeviceGone());
  EXPECT_EQ(signal.WaitBeyond(0, Clock::now() + std::chrono::seconds(60)).count, 0u);

  signal.Record(0);
  EXPECT_EQ(signal.WaitBeyond(0, Clock::time_point::max()).count, 1u);
  EXPECT_EQ(signal.WaitBeyond(1, Clock::time_point::max()).count, 1u);

  signal.Reset();
  EXPECT_FALSE(signal.DeviceGone());
  EXPECT_EQ(signal.WaitBeyond(1, Clock::now() + std::chrono::milliseconds(5)).count, 1u)
      << "the wait ran out";
}

// The model a writer stores before it records the answer is what the waiter
// reads once its wait has returned that answer (meaningful under
// ThreadSanitizer).
TEST(ReplySignal, WaiterSeesTheModelStoredBeforeTheAnswer) {
  for (int round = 0; round < 200; ++round) {
    ReplySignal signal;
    std::thread writer([&signal, round] {
      signal.detectedModel.store(static_cast<std::uint8_t>(round));
      signal.Record(round);
    });
    const auto deadline = round % 2 == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(60);
    const AnswerSnapshot seen = signal.WaitBeyond(0, deadline);
    ASSERT_EQ(seen.count, 1u);
    EXPECT_EQ(seen.status, round);
    EXPECT_EQ(signal.detectedModel.load(), static_cast<std::uint8_t>(round));
    writer.join();
  }
}

}  // namespace
}  // namespace kv
