// The update session's own part: opening the ports as Execute does, the
// run's end as a value, and an abort that no late reply can undo.
#include "engine/update_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sysex.h"
#include "engine/update_worker.h"
#include "midi/drivers/loopback/driver.h"
#include "midi/drivers/thread_timer_service.h"
#include "sim/simulated_pedal.h"
#include "tests/engine/scripted_pedal.h"
#include "tests/support/recording_timer_service.h"

namespace kv {
namespace {

using scripted::kTestTimes;
using scripted::LogDirectory;
using scripted::LogLines;
using scripted::LogTexts;
using scripted::RecordingObserver;

// Far beyond any wait of kTestTimes: a run that has not ended by then hangs.
constexpr auto kEndBound = std::chrono::seconds(20);

// For whole runs: the waits for answers that do come far longer than the
// protocol's, so that a loaded machine (or a sanitizer) never runs into them.
constexpr ProtocolTimes kWholeRunTimes{2000, 5, 30000, 30000, 10000, 10, 10};

class UpdateSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::SimulatedPedal> MakePedal(const sim::Scenario& scenario) {
    std::string error;
    std::unique_ptr<sim::SimulatedPedal> pedal = sim::SimulatedPedal::Create(scenario, error);
    EXPECT_NE(pedal, nullptr) << error;
    return pedal;
  }

  LogDirectory logDirectory;
  RecordingObserver observer;
};

TEST_F(UpdateSessionTest, APortThatDoesNotOpenIsReportedAndEndsTheAttempt) {
  const struct {
    const char* name;
    std::uint32_t out, in;
    PortsOpened result;
    int error;
    bool outOpen;
  } cases[] = {
      {"no such output device", 7, 0, PortsOpened::kOutFailed, 113, false},
      {"nothing chosen for output", 0xFFFFFFFFu, 0, PortsOpened::kOutFailed, 113, false},
      {"no such input device: the output stays open", 0, 7, PortsOpened::kInFailed, 110, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogDirectory log;
    RecordingObserver reports;
    const std::unique_ptr<sim::SimulatedPedal> pedal = MakePedal({});
    ASSERT_NE(pedal, nullptr);
    midi::ThreadTimerService timers;
    UpdateSession session(pedal->Driver(), timers, reports, kTestTimes);
    EXPECT_EQ(session.OpenPorts(c.out, c.in), c.result);
    EXPECT_EQ(reports.Errors(), std::vector<int>{c.error});
    EXPECT_EQ(LogTexts(), LogLines({0}));
    EXPECT_EQ(session.OutPort().IsOpen(), c.outOpen);
    EXPECT_FALSE(session.InPort().IsStarted());
    EXPECT_EQ(session.Outcome().kind, RunOutcome::Kind::kNotEnded);
  }
}

// How a run ended is told by the run itself, never by what the status field
// shows: a failure carries the text of the box that ended it.
TEST_F(UpdateSessionTest, TheRunsEndIsAValue) {
  sim::Scenario wrongModel;
  wrongModel.model = 0x58;
  sim::Scenario notInUpdateMode;
  notInUpdateMode.updateModeStatus = 11;
  sim::Scenario silent;
  silent.silent = true;
  const struct {
    const char* name;
    sim::Scenario scenario;
    RunOutcome outcome;
  } cases[] = {
      {"model not accepted", wrongModel, RunOutcome::Failed(105)},
      {"not in update mode", notInUpdateMode, RunOutcome::Failed(106)},
      {"no identity reply", silent, RunOutcome::Failed(102)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver reports;
    const std::unique_ptr<sim::SimulatedPedal> pedal = MakePedal(c.scenario);
    ASSERT_NE(pedal, nullptr);
    midi::ThreadTimerService timers;
    UpdateSession session(pedal->Driver(), timers, reports, kTestTimes);
    ASSERT_TRUE(session.StartDispatcher());
    ASSERT_EQ(session.OpenPorts(0, 0), PortsOpened::kOpened);
    ASSERT_TRUE(session.StartWorker());
    ASSERT_TRUE(session.WaitForEnd(kEndBound));
    EXPECT_EQ(session.Outcome(), c.outcome);
    EXPECT_EQ(reports.Errors(), std::vector<int>{c.outcome.textNumber});
    session.End();
    EXPECT_FALSE(session.OutPort().IsOpen());
    EXPECT_FALSE(session.InPort().IsStarted());
  }
}

// What Run told its control, and a request to abandon once `abandonWhen` holds.
class RecordingControl final : public RunControl {
 public:
  void RunStarting() override { calls.push_back("starting"); }
  void RunEnded() override { calls.push_back("ended"); }
  bool AbandonRequested() override {
    if (abandonWhen && abandonWhen()) {
      calls.push_back("abandon");
      return true;
    }
    return false;
  }

  std::function<bool()> abandonWhen;
  std::vector<std::string> calls;  // Run's thread only
};

// The one call: ports opened as Execute opens them, the run to its end, the
// ports closed; how it ended comes back with why, and the control hears of
// the worker's start and of an end that came by itself. A port that did not
// open comes back with the driver's answer.
TEST_F(UpdateSessionTest, OneCallRunsTheWholeUpdate) {
  sim::Scenario notInUpdateMode;
  notInUpdateMode.updateModeStatus = 11;
  const struct {
    const char* name;
    sim::Scenario scenario;
    std::uint32_t out, in;
    bool abandonMidway;
    RunOutcome outcome;
    std::vector<std::string> calls;
    std::vector<int> errors;
  } cases[] = {
      {"completed", {}, 0, 0, false, RunOutcome::Completed(), {"starting", "ended"}, {}},
      {"failed", notInUpdateMode, 0, 0, false, RunOutcome::Failed(106), {"starting", "ended"}, {106}},
      {"no output port", {}, 7, 0, false, RunOutcome::PortFailed(113, midi::kMmBadDeviceId), {}, {113}},
      {"no input port",
       {},
       0,
       DeviceNumber(-1),
       false,
       RunOutcome::PortFailed(110, midi::kMmBadDeviceId),
       {},
       {110}},
      {"abandoned", {}, 0, 0, true, RunOutcome::Aborted(), {"starting", "abandon"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver reports;
    const std::unique_ptr<sim::SimulatedPedal> pedal = MakePedal(c.scenario);
    ASSERT_NE(pedal, nullptr);
    midi::ThreadTimerService timers;
    UpdateSession session(pedal->Driver(), timers, reports, kWholeRunTimes);
    RecordingControl control;
    if (c.abandonMidway) {
      control.abandonWhen = [&pedal] { return pedal->Model().Counters().chunksProgrammed >= 3; };
    }
    EXPECT_EQ(session.Run(c.out, c.in, control), c.outcome);
    EXPECT_EQ(control.calls, c.calls);
    EXPECT_EQ(reports.Errors(), c.errors);
    EXPECT_FALSE(session.OutPort().IsOpen());
    EXPECT_FALSE(session.InPort().IsStarted());
    if (c.outcome == RunOutcome::Completed()) {
      EXPECT_TRUE(pedal->Verify().ok) << pedal->Verify().line;
    }
  }
}

// Pedals of the two accepted models, each in a run of its own in one
// process: every run follows its own pedal's model, so both complete.
TEST_F(UpdateSessionTest, RunsOfBothModelsAtOnceShareNothing) {
  std::vector<std::unique_ptr<sim::SimulatedPedal>> pedals;
  for (const std::uint8_t model : AcceptedModels) {
    sim::Scenario scenario;
    scenario.model = model;
    pedals.push_back(MakePedal(scenario));
    ASSERT_NE(pedals.back(), nullptr);
  }
  midi::ThreadTimerService timers;
  std::vector<RunOutcome> outcomes(pedals.size());
  {
    std::vector<std::jthread> runs;
    for (std::size_t n = 0; n < pedals.size(); ++n) {
      runs.emplace_back([&, n] {
        RecordingObserver reports;
        UpdateSession session(pedals[n]->Driver(), timers, reports, kWholeRunTimes);
        RecordingControl control;
        outcomes[n] = session.Run(0, 0, control);
      });
    }
  }
  for (std::size_t n = 0; n < pedals.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(outcomes[n], RunOutcome::Completed());
    EXPECT_TRUE(pedals[n]->Verify().ok) << pedals[n]->Verify().line;
  }
}

// A pedal the test plays by hand: it records what the host sends and
// answers only when told.
class HandPlayedPedal {
 public:
  HandPlayedPedal() {
    driver.SetDeviceHandler([this](std::uint32_t, const std::uint8_t* data, std::size_t length) {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(length >= 5 && data[1] == kVendorId ? data[4] : std::uint8_t{0xFF});
      changed_.notify_all();
    });
  }
  ~HandPlayedPedal() { driver.SetDeviceHandler({}); }

  // True once the host has sent `count` messages.
  bool WaitForMessages(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kEndBound, [&] { return commands_.size() >= count; });
  }
  // The vendor command of each host message (0xFF for any other message).
  std::vector<std::uint8_t> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  midi::LoopbackDriver driver{"KV pedal"};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> commands_;
};

// The pedal's answer to the update-mode request is already queued when the
// run is abandoned. It must not send the worker on into the flash plan: the
// run ends aborted, and the dispatcher rests.
TEST_F(UpdateSessionTest, AnAbortIsNotUndoneByAReplyQueuedBeforeIt) {
  HandPlayedPedal pedal;
  midi::RecordingTimerService timers;  // ticks only when the test fires them
  UpdateSession session(pedal.driver, timers, observer, kProductionTimes);
  ASSERT_TRUE(session.StartDispatcher());
  ASSERT_EQ(session.OpenPorts(0, 0), PortsOpened::kOpened);
  ASSERT_TRUE(session.StartWorker());

  ASSERT_TRUE(pedal.WaitForMessages(1));  // the identity request
  const std::uint8_t model = AcceptedModels[0];
  pedal.driver.SendToHost(0, {kSysExStart, kUniversalNonRealTime, 0x7F, kGeneralInformation,
                              kIdentityReplySubId, kVendorId, model, kSysExEnd});
  ASSERT_TRUE(pedal.driver.WaitIdle());
  timers.FireAll();                       // the worker takes the identity
  ASSERT_TRUE(pedal.WaitForMessages(2));  // and asks for update mode
  EXPECT_EQ(pedal.Commands()[1], kCmdUpdateMode);

  pedal.driver.SendToHost(0, {kSysExStart, kVendorId, 0x00, model, kCmdStatus, 0x00, kSysExEnd});
  ASSERT_TRUE(pedal.driver.WaitIdle());
  ASSERT_TRUE(session.InPort().GetFirstMessage());  // queued, not yet dispatched

  session.Abort();
  timers.FireAll();

  ASSERT_TRUE(session.WaitForEnd(kEndBound));
  EXPECT_EQ(session.Outcome(), RunOutcome::Aborted());
  EXPECT_TRUE(observer.Errors().empty());
  EXPECT_EQ(pedal.Commands().size(), 2u);  // nothing after the update-mode request
  EXPECT_FALSE(session.OutPort().IsOpen());
  EXPECT_FALSE(session.InPort().IsStarted());
}

// A run on a thread the session joins is abandoned by End, not waited for:
// the update-mode wait has no time-out.
TEST_F(UpdateSessionTest, EndAbandonsARunStillGoing) {
  const std::unique_ptr<sim::SimulatedPedal> pedal = MakePedal({});
  ASSERT_NE(pedal, nullptr);
  midi::RecordingTimerService timers;
  UpdateSession session(pedal->Driver(), timers, observer, kProductionTimes);
  ASSERT_TRUE(session.StartDispatcher());
  ASSERT_EQ(session.OpenPorts(0, 0), PortsOpened::kOpened);
  ASSERT_TRUE(session.StartWorker());
  // No tick ever runs: the identity reply stays queued, the worker waits.
  session.End();
  EXPECT_EQ(session.Outcome(), RunOutcome::Aborted());
  EXPECT_EQ(pedal->Model().Counters().updateModeRequests, 0u);
}

}  // namespace
}  // namespace kv
