/*
 * Tests for CMidiOutPort run against a RecordingDriver, which logs each platform call in order,
 * can be told to refuse a chosen call, and decides when a sent header comes back done. Each test
 * builds a fresh driver and port, opens a device if the case needs one, and clears the call log.
 * It then compares the calls made by the step under test with an expected list. The tests cover
 * Open on a closed or already open port, Close, SendLong's prepare, send, wait and unprepare
 * steps, two threads sending at once, a Close that ends a send the device never completes, and
 * closing on destruction.
 */
#include "midi/midi_out_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "tests/midi/sysex_bytes.h"
#include "tests/support/recording_driver.h"

namespace kv::midi {
namespace {

using Op = RecordingDriver::Op;
using Ops = std::vector<Op>;

// One row of the Open table: the state before the call, the device asked for, whether the driver
// refuses the open, and then Open's result, whether the port ends open, and the platform calls
// made.
struct OpenCase {
  const char* name;
  std::optional<std::uint32_t> openedOn;  // device the port is open on before
  std::uint32_t request;
  bool refuseOpen;
  int result;
  bool openAfter;
  Ops calls;  // made by the Open under test
};

TEST(MidiOutPortTest, OpenFollowsTheTwoStates) {
  // Cast to uint32 this becomes 0xFFFFFFFF, which the port hands to the platform unchanged; the
  // case expects that open to fail.
  const int nothingSelected = -1;  // the dialog's list with no selection
  const OpenCase cases[] = {
      {"opens a closed port", std::nullopt, 1, false, 1, true, {Op::OutOpen}},
      {"same device again makes no call", 1, 1, false, 1, true, {}},
      {"another device closes the first", 1, 2, false, 1, true, {Op::OutClose, Op::OutOpen}},
      {"failed switch leaves it closed", 1, 2, true, 0, false, {Op::OutClose, Op::OutOpen}},
      {"refused open", std::nullopt, 1, true, 0, false, {Op::OutOpen}},
      {"no such device", std::nullopt, 9, false, 0, false, {Op::OutOpen}},
      {"nothing selected",
       std::nullopt,
       static_cast<std::uint32_t>(nothingSelected),
       false,
       0,
       false,
       {Op::OutOpen}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDriver driver;
    CMidiOutPort port(driver);
    if (c.openedOn) {
      ASSERT_EQ(port.Open(*c.openedOn), 1);
    }
    // Clearing here drops the set-up Open from the log, so only the calls of the Open under test
    // are compared.
    driver.ClearCalls();
    if (c.refuseOpen) {
      // The refusal carries kMmAllocated as its error code.
      driver.Fail(Op::OutOpen, kMmAllocated);
    }
    EXPECT_EQ(port.Open(c.request), c.result);
    EXPECT_EQ(driver.Calls(), c.calls);
    EXPECT_EQ(port.IsOpen(), c.openAfter);
    EXPECT_EQ(port.DeviceIndex(), c.request);  // set even when the open failed
    EXPECT_EQ(driver.OpenOutDevices(), c.openAfter ? 1 : 0);
    if (!c.calls.empty()) {
      EXPECT_EQ(driver.LastOutOpenDevice(), c.request);  // unchanged, no range check
    }
  }
}

TEST(MidiOutPortTest, CloseReportsWhetherADeviceWasOpenAndAlwaysForgetsIt) {
  struct Case {
    const char* name;
    bool open;
    bool refuseClose;
    int result;
    Ops calls;
  };
  // A refused close still returns 1 and leaves the port closed, so the result reports that a
  // device was open, not that the close succeeded.
  const Case cases[] = {
      {"closed port makes no call", false, false, 0, {}},
      {"open port", true, false, 1, {Op::OutClose}},
      {"platform refuses the close", true, true, 1, {Op::OutClose}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDriver driver;
    CMidiOutPort port(driver);
    if (c.open) {
      ASSERT_EQ(port.Open(0), 1);
    }
    if (c.refuseClose) {
      driver.Fail(Op::OutClose);
    }
    driver.ClearCalls();
    EXPECT_EQ(port.Close(), c.result);
    EXPECT_EQ(driver.Calls(), c.calls);
    EXPECT_FALSE(port.IsOpen());
    // After any Close, SendLong on the closed port must return 0 without a single platform call.
    const std::uint8_t message[] = {0xF0, 0x7E, 0xF7};
    driver.ClearCalls();
    EXPECT_EQ(port.SendLong(message, sizeof message), 0);
    EXPECT_EQ(driver.TotalCalls(), 0);
  }
}

// One row of the SendLong table; sleepsUntilDone is how many done-flag sleeps the driver lets pass
// before it marks the header done.
struct SendCase {
  const char* name;
  bool open;
  std::optional<Op> refused;
  int sleepsUntilDone;
  std::size_t length;  // 0: the test message's own length
  int result;
  Ops calls;
};

TEST(MidiOutPortTest, SendLongPreparesSendsWaitsAndAlwaysUnprepares) {
  const std::vector<std::uint8_t> message = test::SysEx(21);
  // 2^32 is one past the largest value a 32-bit header length can hold; the test expects SendLong
  // to refuse it with zero platform calls.
  const std::size_t tooLongForAHeader = std::size_t{1} << 32;
  const SendCase cases[] = {
      {"closed port makes no call", false, std::nullopt, 0, 0, 0, {}},
      {"prepare refused", true, Op::OutPrepareHeader, 0, 0, 0, {Op::OutPrepareHeader}},
      {"send refused after prepare",
       true,
       Op::OutLongMsg,
       0,
       0,
       0,
       {Op::OutPrepareHeader, Op::OutLongMsg, Op::OutUnprepareHeader}},
      {"done at once: tested before any sleep",
       true,
       std::nullopt,
       0,
       0,
       1,
       {Op::OutPrepareHeader, Op::OutLongMsg, Op::OutUnprepareHeader}},
      {"done after three sleeps",
       true,
       std::nullopt,
       3,
       0,
       1,
       {Op::OutPrepareHeader, Op::OutLongMsg, Op::Sleep, Op::Sleep, Op::Sleep, Op::OutUnprepareHeader}},
      {"unprepare refused still reports sent",
       true,
       Op::OutUnprepareHeader,
       0,
       0,
       1,
       {Op::OutPrepareHeader, Op::OutLongMsg, Op::OutUnprepareHeader}},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDriver driver;
    driver.SetCompletion(RecordingDriver::Completion::AfterSleeps, c.sleepsUntilDone);
    CMidiOutPort port(driver);
    if (c.open) {
      ASSERT_EQ(port.Open(0), 1);
    }
    if (c.refused) {
      driver.Fail(*c.refused);
    }
    driver.ClearCalls();
    EXPECT_EQ(port.SendLong(message.data(), message.size()), c.result);
    EXPECT_EQ(driver.Calls(), c.calls);
    // Every poll of the done flag must sleep exactly kDoneFlagSleepMs.
    for (std::uint32_t ms : driver.SleepArguments()) {
      EXPECT_EQ(ms, kDoneFlagSleepMs);
    }
    // A refused unprepare leaves the header prepared in the driver, so the count is only checked
    // in the other cases.
    if (c.refused != Op::OutUnprepareHeader) {
      EXPECT_EQ(driver.PreparedOutHeaders(), 0);
    }
    if (!c.calls.empty()) {
      const RecordingDriver::SeenHeader seen = driver.LastOutPrepared();
      EXPECT_EQ(seen.data, message.data());  // the caller's bytes, not a copy
      EXPECT_EQ(seen.length, message.size());
      EXPECT_EQ(seen.flags, 0u);
    }
    if (c.result == 1) {
      EXPECT_EQ(driver.SentMessages(), std::vector<std::vector<std::uint8_t>>{message});
    }
  }
  // A length that one header cannot describe is refused whole, never cut.
  RecordingDriver driver;
  CMidiOutPort port(driver);
  ASSERT_EQ(port.Open(0), 1);
  driver.ClearCalls();
  EXPECT_EQ(port.SendLong(message.data(), tooLongForAHeader), 0);
  EXPECT_EQ(driver.TotalCalls(), 0);
}

TEST(MidiOutPortTest, TwoSendersGoOutOneAfterTheOtherEachWaitingForItsOwn) {
  RecordingDriver driver;
  // Every message needs two done-flag sleeps, so a second sender that did not
  // wait its turn would have its message pending beside the first.
  driver.SetCompletion(RecordingDriver::Completion::AfterSleeps, 2);
  // The driver counts headers that are sent but not yet done; MaxPendingOutput of 1 at the end
  // shows the second sender waited until the first one's header came back.
  CMidiOutPort port(driver);
  ASSERT_EQ(port.Open(0), 1);
  constexpr int kPerSender = 2000;
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  auto sender = [&](std::uint8_t id) {
    ++ready;
    // A spin until both threads have arrived, so the two send loops overlap instead of running one
    // after the other.
    while (ready.load() < 2) {  // start together
    }
    for (int i = 0; i < kPerSender; ++i) {
      // Lengths run from 8 to 307 bytes and differ per sender and message, so the driver sees
      // messages of varied size.
      const auto message = test::TaggedSysEx(id, i, 8 + (i * 37 + id) % 300);
      if (port.SendLong(message.data(), message.size()) != 1) {
        ++failures;
      }
    }
  };
  std::thread worker(sender, 1);
  std::thread dispatcher(sender, 2);
  worker.join();
  dispatcher.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(driver.MaxPendingOutput(), 1);
  EXPECT_EQ(driver.SentMessages().size(), 2u * kPerSender);
  EXPECT_EQ(driver.PreparedOutHeaders(), 0);
}

// A device that never takes the message (its completion never comes): the
// close resets it, the header comes back done, the sender returns "not sent",
// unprepares its header while the device is still open and then closes the
// device the port let go. A deadlock here ends in the test's time-out.
TEST(MidiOutPortTest, CloseEndsASendTheDeviceNeverCompletes) {
  RecordingDriver driver;
  driver.SetCompletion(RecordingDriver::Completion::Manually);
  CMidiOutPort port(driver);
  ASSERT_EQ(port.Open(0), 1);
  const std::vector<std::uint8_t> message = test::SysEx(64);
  std::atomic<int> result{-1};
  std::thread sender([&] { result = port.SendLong(message.data(), message.size()); });
  // This wait makes sure the header is with the driver before Close runs, so the close has a send
  // to end.
  ASSERT_TRUE(driver.WaitForPendingOutput());
  driver.ClearCalls();

  EXPECT_EQ(port.Close(), 1);
  EXPECT_FALSE(port.IsOpen());
  sender.join();
  EXPECT_EQ(result.load(), 0);
  Ops calls = driver.Calls();
  // Sleeps are removed because how many the sender makes before Close depends on thread timing.
  std::erase(calls, Op::Sleep);
  EXPECT_EQ(calls, (Ops{Op::OutReset, Op::OutUnprepareHeader, Op::OutClose}));
  EXPECT_EQ(driver.PendingOutput(), 0);
  EXPECT_EQ(driver.PreparedOutHeaders(), 0);
  EXPECT_EQ(driver.OpenOutDevices(), 0);

  // Reopening and sending with immediate completion shows the port is fully usable after the
  // interrupted send.
  driver.SetCompletion(RecordingDriver::Completion::Immediately);
  ASSERT_EQ(port.Open(0), 1);
  EXPECT_EQ(port.SendLong(message.data(), message.size()), 1);
}

// The port is destroyed while still open, and the driver must record exactly one close for it.
TEST(MidiOutPortTest, DestroyingAnOpenPortClosesIt) {
  RecordingDriver driver;
  {
    CMidiOutPort port(driver);
    ASSERT_EQ(port.Open(2), 1);
  }
  EXPECT_EQ(driver.Count(Op::OutClose), 1);
  EXPECT_EQ(driver.OpenOutDevices(), 0);
}

}  // namespace
}  // namespace kv::midi
