// Whole update runs of the worker against a scripted pedal, with short
// protocol times: every way a run ends, and one successful run checked
// against the images byte for byte.
#include "engine/update_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/firmware_images.h"
#include "engine/flash_plan.h"
#include "engine/sysex.h"
#include "engine/text_numbers.h"
#include "engine/update_engine.h"
#include "tests/engine/scripted_pedal.h"

namespace kv {
namespace {

using namespace kv::scripted;

const std::vector<std::string> kCompleted = {"status Version update completed.", "restore", "execute 0"};

// How many of each host message the pedal saw.
struct Sends {
  int identity = 0;
  int mode = 0;
  int erase = 0;
  int finish = 0;
};

// One way a run ends. Left out: the output port opens, the pedal gives its
// default answers (an identity reply of 0x57, status 0 to everything else),
// the run writes no log line and shows no box, ModelId stays 0x57, and the
// pedal sees no message.
struct RunCase {
  const char* name;
  bool openOut = true;
  // The pedal's answers, by the message they answer.
  std::vector<Answer> identity{}, mode{}, erase{}, finish{};
  // Expected:
  RunOutcome outcome{};                       // the controls come back unless the run was aborted
  std::vector<int> logEntries{};              // the log's lines, in order
  std::vector<int> errors{};                  // the error boxes, by text number, in order
  std::uint8_t modelAfter = kInitialModelId;  // ModelId once the run has ended
  Sends sends{};
  std::vector<std::string> calls{};  // every observer call, when the run ends early; empty: not checked
};

const std::vector<std::string> kModeWait = {"step 0/9", "status Erasing Flash memory.", "status "};

std::vector<std::string> Plus(std::vector<std::string> calls, const std::vector<std::string>& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

TEST(UpdateWorker, EveryWayARunEnds) {
  using namespace log_entry;
  const RunOutcome aborted = RunOutcome::Aborted();
  const RunCase cases[] = {
      {.name = "identity request not sent",
       .openOut = false,
       .outcome = RunOutcome::Failed(102),
       .logEntries = {kMidiOutError, kMidiOutError},
       .errors = {113, 102},
       .calls = {"step 0/9", "error 113", "error 102", "restore"}},
      {.name = "no identity reply",
       .identity = {Drop()},
       .outcome = RunOutcome::Failed(102),
       .logEntries = {kMidiOutError},
       .errors = {102},
       .sends = {.identity = 1},
       .calls = {"step 0/9", "error 102", "restore"}},
      {.name = "identity wait ends with status 255",
       .identity = {Status(255)},
       .outcome = aborted,
       .sends = {.identity = 1},
       .calls = {"step 0/9"}},
      {.name = "dialog closed during the identity wait",
       .identity = {Close()},
       .outcome = aborted,
       .sends = {.identity = 1},
       .calls = {"step 0/9"}},
      {.name = "identity answered with an error status",
       .identity = {Status(3)},
       .outcome = RunOutcome::Failed(105),
       .logEntries = {kIllegalDevice},
       .errors = {105},
       .sends = {.identity = 1},
       .calls = {"step 0/9", "error 105", "restore"}},
      {.name = "model not accepted",
       .identity = {IdentityReply(0x58)},
       .outcome = RunOutcome::Failed(105),
       .logEntries = {kIllegalDevice},
       .errors = {105},
       .modelAfter = 0x58,
       .sends = {.identity = 1},
       .calls = {"step 0/9", "error 105", "restore"}},
      {.name = "not in update mode",
       .mode = {Status(11)},
       .outcome = RunOutcome::Failed(106),
       .logEntries = {kUseUpdateMode},
       .errors = {106},
       .sends = {.identity = 1, .mode = 1},
       .calls = Plus(kModeWait, {"error 106", "restore"})},
      {.name = "update mode refused",
       .mode = {Status(1)},
       .outcome = RunOutcome::Failed(107),
       .errors = {107},
       .sends = {.identity = 1, .mode = 1},
       .calls = Plus(kModeWait, {"error 107", "restore"})},
      {.name = "update-mode wait ends with status 255",
       .mode = {Status(255)},
       .outcome = aborted,
       .sends = {.identity = 1, .mode = 1},
       .calls = kModeWait},
      {.name = "dialog closed during the update-mode wait",
       .identity = {IdentityReply(0x5F)},
       .mode = {Close()},
       .outcome = aborted,
       .modelAfter = 0x5F,
       .sends = {.identity = 1, .mode = 1},
       .calls = kModeWait},
      // A device that leaves ends the wait under way as its time-out would;
      // the update-mode wait, which has none, as the identity wait's does.
      {.name = "device gone during the identity wait",
       .identity = {Unplug()},
       .outcome = RunOutcome::Failed(102),
       .logEntries = {kMidiOutError},
       .errors = {102},
       .sends = {.identity = 1},
       .calls = {"step 0/9", "error 102", "restore"}},
      {.name = "device gone during the update-mode wait",
       .mode = {Unplug()},
       .outcome = RunOutcome::Failed(102),
       .logEntries = {kMidiOutError},
       .errors = {102},
       .sends = {.identity = 1, .mode = 1},
       .calls = Plus(kModeWait, {"error 102", "restore"})},
      {.name = "device gone during an erase wait",
       .erase = {Unplug()},
       .outcome = RunOutcome::Failed(104),
       .logEntries = {kEraseFailed},
       .errors = {104},
       .sends = {.identity = 1, .mode = 1, .erase = 1}},
      {.name = "a plan step fails",
       .erase = {Drop()},
       .outcome = RunOutcome::Failed(104),
       .logEntries = {kEraseFailed},
       .errors = {104},
       .sends = {.identity = 1, .mode = 1, .erase = 1}},
      {.name = "a plan step is aborted",
       .erase = {Status(255)},
       .outcome = aborted,
       .sends = {.identity = 1, .mode = 1, .erase = 1}},
      {.name = "finish not answered",
       .finish = {Drop()},
       .outcome = RunOutcome::Failed(107),
       .errors = {107},
       .sends = {.identity = 1, .mode = 1, .erase = 5, .finish = 1}},
      {.name = "finish answered with an error status",
       .identity = {IdentityReply(0x5F)},
       .finish = {Status(1)},
       .outcome = RunOutcome::Completed(),
       .modelAfter = 0x5F,
       .sends = {.identity = 1, .mode = 1, .erase = 5, .finish = 1}},
      // Any answer to the finish counts as completion, but the dialog's
      // closing abandons the run: it is never reported as completed.
      {.name = "dialog closed during the finish wait",
       .finish = {Close()},
       .outcome = aborted,
       .sends = {.identity = 1, .mode = 1, .erase = 5, .finish = 1}},
      // Two answers to one update-mode request: which one was the pedal's
      // answer can no longer be told, so the plan never starts.
      {.name = "update-mode request answered twice",
       .mode = {Twice(Ack())},
       .outcome = RunOutcome::Failed(107),
       .logEntries = {kEraseFailed},
       .errors = {107},
       .sends = {.identity = 1, .mode = 1}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    PedalRig rig({.openOut = c.openOut});
    rig.pedal.Script(Kind::Identity, c.identity);
    rig.pedal.Script(Kind::UpdateMode, c.mode);
    rig.pedal.Script(Kind::Erase, c.erase);
    rig.pedal.Script(Kind::Finish, c.finish);
    const std::uint8_t identityModelBefore = rig.engine.IdentityModel();

    const RunOutcome outcome = CarryOutUpdate(rig.engine);
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    EXPECT_EQ(outcome.textNumber, c.outcome.textNumber);
    const bool completed = c.outcome.kind == RunOutcome::Kind::kCompleted;

    EXPECT_EQ(LogTexts(), LogLines(c.logEntries));
    EXPECT_EQ(rig.observer.Errors(), c.errors);
    const std::vector<std::string> calls = rig.observer.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "step 0/9");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "restore"), c.outcome == aborted ? 0 : 1);
    if (!c.errors.empty()) {
      // Log entry, box, and only then the controls, as the last call.
      const std::vector<std::size_t> logLines = rig.observer.LogLinesAtErrors();
      ASSERT_FALSE(logLines.empty());
      EXPECT_EQ(logLines.back(), c.logEntries.size());
      EXPECT_EQ(calls.back(), "restore");
    }
    if (completed) {
      ASSERT_GE(calls.size(), kCompleted.size());
      EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), kCompleted);
      EXPECT_EQ(rig.observer.Calls("step ").size(), 10u);
    } else {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "execute 0"), 0);
    }
    if (!c.calls.empty()) {
      EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(rig.engine.ModelId.load(), c.modelAfter);
    EXPECT_EQ(rig.engine.IdentityModel(), c.sends.mode > 0 ? c.modelAfter : identityModelBefore);
    EXPECT_EQ(rig.pedal.Count(Kind::Identity), c.sends.identity);
    EXPECT_EQ(rig.pedal.Count(Kind::UpdateMode), c.sends.mode);
    EXPECT_EQ(rig.pedal.Count(Kind::Erase), c.sends.erase);
    EXPECT_EQ(rig.pedal.Count(Kind::Finish), c.sends.finish);
  }
}

TEST(UpdateWorker, ASuccessfulRunWritesEveryImageWithTheReportedModel) {
  PedalRig rig;
  rig.pedal.Script(Kind::Identity, {IdentityReply(0x5F)});

  EXPECT_EQ(UpdateWorker(rig.engine), 0);  // the thread procedure's result, on every path

  EXPECT_TRUE(rig.observer.Errors().empty());
  EXPECT_TRUE(LogTexts().empty());
  const std::vector<std::string> calls = rig.observer.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"step 0/9", "status Erasing Flash memory.", "status ", "step 1/9"}));
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), kCompleted);
  EXPECT_EQ(rig.observer.Calls("step "),
            (std::vector<std::string>{"step 0/9", "step 1/9", "step 2/9", "step 3/9", "step 4/9", "step 5/9",
                                      "step 6/9", "step 7/9", "step 8/9", "step 9/9"}));
  const std::vector<std::string> positions = rig.observer.Calls("pos ");
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), "pos 720896");

  // Every vendor message carried the reported model, in the expected order.
  const std::vector<HostMessage> messages = rig.pedal.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().kind, Kind::Identity);
  EXPECT_EQ(messages[1].kind, Kind::UpdateMode);
  EXPECT_EQ(messages.back().kind, Kind::Finish);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].model, 0x5F) << i;
  }
  EXPECT_EQ(rig.pedal.Count(Kind::Erase), 5);
  EXPECT_EQ(rig.pedal.Count(Kind::Write), 1908);
  EXPECT_EQ(rig.engine.ModelId.load(), 0x5F);
  EXPECT_EQ(rig.engine.IdentityModel(), 0x5F);
  // The plan starts no sooner than the pause after the acceptance.
  EXPECT_GE(messages[2].at - messages[1].at, std::chrono::milliseconds(kTestTimes.modePauseMs));

  for (const FlashStep& row : FlashPlan) {
    if (row.operation != kOperationWrite) {
      continue;
    }
    SCOPED_TRACE(row.resourceId);
    const ImageBytes image = EmbeddedImages().Find(row.resourceId);
    ASSERT_NE(image.data, nullptr);
    EXPECT_TRUE(rig.pedal.Flash(row.address, image.size) ==
                std::vector<std::uint8_t>(image.data, image.data + image.size));
  }
}

}  // namespace
}  // namespace kv
