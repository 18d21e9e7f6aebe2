#include "engine/reply_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv {
namespace {

TEST(ReplySignal, StartsUnsignalledWithNoModel) {
  ReplySignal signal;
  EXPECT_FALSE(signal.Wait(5));
  EXPECT_EQ(signal.detectedModel.load(), 0x00);
}

// Auto-reset: a pending signal answers exactly one wait, at once; two sets
// before a wait count as one; Reset drops a pending signal.
TEST(ReplySignal, OnePendingSignalAnswersOneWait) {
  ReplySignal signal;
  signal.Set();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_FALSE(signal.Wait(5));

  signal.Set();
  signal.Set();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_FALSE(signal.Wait(0));

  signal.Set();
  signal.WaitForever();
  EXPECT_FALSE(signal.Wait(0));

  signal.Set();
  signal.Reset();
  EXPECT_FALSE(signal.Wait(5));
}

// A device that has gone ends every wait at once, as a time-out, until
// Reset; a signal set before still answers its one wait first.
TEST(ReplySignal, DeviceGoneEndsEveryWaitUntilReset) {
  ReplySignal signal;
  std::thread waiter([&signal] { EXPECT_FALSE(signal.WaitForever()); });
  signal.SetDeviceGone();
  waiter.join();  // a wait that never ends fails by the test's time-out
  EXPECT_TRUE(signal.DeviceGone());
  EXPECT_FALSE(signal.Wait(60000));

  signal.Set();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_FALSE(signal.WaitForever());

  signal.Reset();
  EXPECT_FALSE(signal.DeviceGone());
  EXPECT_FALSE(signal.Wait(5));
  signal.Set();
  EXPECT_TRUE(signal.WaitForever());
}

// The fields a writer stores before Set are what the waiter reads after
// its wait returns (meaningful under ThreadSanitizer).
TEST(ReplySignal, WaiterSeesFieldsStoredBeforeSet) {
  for (int round = 0; round < 200; ++round) {
    ReplySignal signal;
    std::thread writer([&signal, round] {
      signal.status.store(round);
      signal.detectedModel.store(static_cast<std::uint8_t>(round));
      signal.Set();
    });
    if (round % 2 == 0) {
      signal.WaitForever();
    } else {
      ASSERT_TRUE(signal.Wait(60000));
    }
    EXPECT_EQ(signal.status.load(), round);
    EXPECT_EQ(signal.detectedModel.load(), static_cast<std::uint8_t>(round));
    writer.join();
  }
}

// Answers are numbered; a wait looks only beyond the number it names, takes
// the newest status, and an answer recorded after the closing dialog's abort
// does not hide the abort.
TEST(ReplySignal, NumberedAnswersAndALatchedAbort) {
  using Clock = std::chrono::steady_clock;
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

  signal.status.store(pedal_status::kAbort);
  signal.Set();
  signal.Record(0);  // a reply still in the queue as the dialog closed
  EXPECT_TRUE(signal.WaitBeyond(3, Clock::time_point::max()).aborted);
  signal.Reset();  // the next run starts without it
  EXPECT_FALSE(signal.WaitBeyond(3, Clock::now()).aborted);
}

}  // namespace
}  // namespace kv
