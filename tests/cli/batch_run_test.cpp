// kv-update --all in one process against simulated pedals: every pedal's run
// in a session of its own, their results, the exit status, the log, and the
// ways a batch is disturbed (a termination request, a pedal pulled out).
#include "cli/batch_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "midi/drivers/combined_driver.h"
#include "midi/drivers/loopback/driver.h"
#include "midi/drivers/thread_timer_service.h"
#include "sim/midi_backend.h"
#include "tests/cli/log_directory.h"

namespace kv::cli {
namespace {

// A silent pedal's identity wait short enough for a test; the waits for
// answers that do come longer than the protocol's, so that twenty pedals on
// a loaded machine (or under a sanitizer) never run into them: the tests
// are about the batch, not the machine's speed.
constexpr ProtocolTimes kTestTimes{2000, 5, 30000, 30000, 10000, 10, 10};

// Interrupts as a test scripts them: `wait` is asked in place of a wait for one.
class ScriptedInterrupts final : public InterruptSource {
 public:
  explicit ScriptedInterrupts(std::function<int(std::chrono::milliseconds)> wait) : wait_(std::move(wait)) {}
  void Defer(bool) override {}
  int WaitForTermination(std::chrono::milliseconds limit) override { return wait_(limit); }

 private:
  std::function<int(std::chrono::milliseconds)> wait_;
};

using test::File;
using test::ReadAll;

// A flash check of each pedal, pedal 1 first.
std::vector<FlashCheck> FlashChecks(const std::vector<std::shared_ptr<sim::SimulatedPedal>>& pedals) {
  std::vector<FlashCheck> checks;
  for (const auto& pedal : pedals) {
    checks.push_back([pedal] {
      const sim::VerifyResult verified = pedal->Verify();
      return FlashCheckResult{verified.ok, verified.line};
    });
  }
  return checks;
}

// A batch run in a directory of its own with an empty TEST_LOG.txt.
class Batch : public test::InLogDirectory {
 protected:
  // The pedals' scenarios, pedal 1 first; `watch` stands in for the
  // termination requests and is called between the waits.
  int Run(const std::vector<sim::Scenario>& scenarios,
          std::function<int(const std::vector<std::shared_ptr<sim::SimulatedPedal>>&)> watch = {}) {
    std::string error;
    sim::MidiBackend backend = sim::SimulatedBackend(scenarios, error);
    EXPECT_TRUE(backend.driver) << error;
    if (!backend.driver) return -1;
    BatchSettings settings;
    settings.times = times_;
    ScriptedInterrupts interrupts([&](std::chrono::milliseconds limit) {
      std::this_thread::sleep_for(limit);
      return watch ? watch(backend.pedals) : 0;
    });
    const File out(std::tmpfile());
    const File err(std::tmpfile());
    midi::ThreadTimerService timers;
    const int status = RunAll(*backend.driver, timers, FlashChecks(backend.pedals), settings, interrupts,
                              out.get(), err.get());
    out_ = ReadAll(out.get());
    err_ = ReadAll(err.get());
    return status;
  }

  // The summary table's result column, by pedal number.
  std::map<int, std::string> Results() const {
    std::map<int, std::string> results;
    std::istringstream lines(out_.substr(out_.find("\nPedal  Port")));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      results[std::stoi(line.substr(0, 5))] = line.substr(30);
    }
    return results;
  }

  // TEST_LOG.txt's texts, counted.
  static std::map<std::string, int> LogTexts() {
    std::map<std::string, int> counted;
    for (const std::string& text : test::LogTexts()) ++counted[text];
    return counted;
  }

  ProtocolTimes times_ = kTestTimes;
  std::string out_;
  std::string err_;
};

const std::string kVerified = "completed: flash verified: 4 images, 3907584 bytes match";

TEST_F(Batch, TwentyPedalsAtOnceAllVerified) {
  EXPECT_EQ(Run(std::vector<sim::Scenario>(20)), kExitCompleted) << err_;
  std::map<int, std::string> expected;
  for (int n = 1; n <= 20; ++n) expected[n] = kVerified;
  EXPECT_EQ(Results(), expected) << out_;
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(LogTexts().empty());
  // Plain lines, each tagged with its pedal.
  EXPECT_NE(out_.find("[pedal 20] Version update completed.\n"), std::string::npos);
  EXPECT_NE(out_.find("[pedal 7] Step 9/9\n"), std::string::npos);
}

// Pedals of both accepted models side by side: each run follows its own
// pedal's model, in every message it sends and every answer it takes.
TEST_F(Batch, PedalsOfBothModelsAtOnceAllVerified) {
  for (const int count : {2, 6}) {
    SCOPED_TRACE(count);
    std::vector<sim::Scenario> scenarios(static_cast<std::size_t>(count));
    for (std::size_t n = 1; n < scenarios.size(); n += 2) {
      scenarios[n].model = 0x57;  // pedals 2, 4, ...; the others report 0x5F
    }
    EXPECT_EQ(Run(scenarios), kExitCompleted) << err_;
    std::map<int, std::string> expected;
    for (int n = 1; n <= count; ++n) expected[n] = kVerified;
    EXPECT_EQ(Results(), expected) << out_;
    EXPECT_TRUE(LogTexts().empty());
  }
}

TEST_F(Batch, FailuresEndTheirOwnRunsOnlyWithTheDialogsTextsAndLogLines) {
  std::vector<sim::Scenario> scenarios(5);
  scenarios[1].updateModeStatus = 11;             // refuses update mode
  scenarios[2].chunkFaults = {{5, false, 3, 7}};  // chunk 5 fails seven times
  scenarios[3].silent = true;
  EXPECT_EQ(Run(scenarios), kExitUpdateFailed);
  EXPECT_EQ(Results(), (std::map<int, std::string>{{1, kVerified},
                                                   {2, "failed: Please use the firmware update mode."},
                                                   {3, "failed: Transfer error occurred."},
                                                   {4, "failed: Time out error(1)"},
                                                   {5, kVerified}}))
      << out_;
  const std::string errors = err_;
  for (const char* line :
       {"[pedal 2] Error: Please use the firmware update mode.\n",
        "[pedal 3] Error: Transfer error occurred.\n", "[pedal 4] Error: Time out error(1)\n"}) {
    EXPECT_NE(errors.find(line), std::string::npos) << line << errors;
  }
  EXPECT_EQ(LogTexts(), (std::map<std::string, int>{{"Please use the firmware update mode.", 1},
                                                    {"(Flash Write)Transfer error occurred.", 7},
                                                    {"Midi out error.", 1}}));
}

TEST_F(Batch, ATerminationRequestAbandonsEveryRun) {
  bool sent = false;  // once: a second request ends the program at the watcher
  const int status = Run(std::vector<sim::Scenario>(6), [&sent](const auto& pedals) {
    // Once every pedal is in the middle of its transfer.
    for (const auto& pedal : pedals) {
      if (sent || pedal->Model().Counters().chunksProgrammed < 20) return 0;
    }
    sent = true;
    return SIGINT;
  });
  EXPECT_EQ(status, kExitInterruptedBase + SIGINT);
  std::map<int, std::string> expected;
  for (int n = 1; n <= 6; ++n) expected[n] = "interrupted";
  EXPECT_EQ(Results(), expected) << out_;
  EXPECT_NE(err_.find("kv-update: interrupted; every update was abandoned\n"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("Error:"), std::string::npos) << err_;
  EXPECT_TRUE(LogTexts().empty());
}

TEST_F(Batch, APedalPulledOutFailsAloneTheOthersComplete) {
  // The pulled pedal's chunk goes unanswered eight times: at the protocol's
  // own chunk wait rather than the long one.
  times_.chunkWaitMs = kProductionTimes.chunkWaitMs;
  bool pulled = false;
  const int status = Run(std::vector<sim::Scenario>(4), [&pulled](const auto& pedals) {
    if (!pulled && pedals[1]->Model().Counters().chunksProgrammed >= 50) {
      pedals[1]->Driver().Unplug();
      pulled = true;
    }
    return 0;
  });
  EXPECT_EQ(status, kExitUpdateFailed);
  const std::map<int, std::string> results = Results();
  EXPECT_EQ(results.at(1), kVerified);
  EXPECT_EQ(results.at(3), kVerified);
  EXPECT_EQ(results.at(4), kVerified);
  EXPECT_EQ(results.at(2), "failed: Time out error(2)");
  EXPECT_EQ(LogTexts(), (std::map<std::string, int>{{"(Write)Time Out Error.", 1}}));
  EXPECT_NE(err_.find("[pedal 2] Error: "), std::string::npos) << err_;
  EXPECT_EQ(err_.find("[pedal 1]"), std::string::npos) << err_;
}

TEST_F(Batch, PortsThatPairWithNothingAreNamedAndSkipped) {
  // A simulated pedal, and beside it an OUT port of pedal 2's name with no IN port.
  std::string error;
  sim::MidiBackend backend = sim::SimulatedBackend(sim::Scenario{}, error);
  std::vector<midi::CombinedDriver::Member> members;
  members.push_back({"sim", backend.driver});
  members.push_back(
      {"other", std::make_shared<midi::LoopbackDriver>(std::vector<std::string>{"TARVO KV Series (2)"},
                                                       std::vector<std::string>{})});
  midi::CombinedDriver driver(std::move(members));
  BatchSettings settings;
  settings.times = kTestTimes;
  ScriptedInterrupts interrupts([](std::chrono::milliseconds limit) {
    std::this_thread::sleep_for(limit);
    return 0;
  });
  const File out(std::tmpfile());
  const File err(std::tmpfile());
  midi::ThreadTimerService timers;
  EXPECT_EQ(RunAll(driver, timers, FlashChecks(backend.pedals), settings, interrupts, out.get(), err.get()),
            kExitPortsSkipped);
  out_ = ReadAll(out.get());
  EXPECT_EQ(Results(), (std::map<int, std::string>{{1, kVerified}})) << out_;
  EXPECT_EQ(ReadAll(err.get()),
            "kv-update: pedal 2: MIDI OUT port 1 'TARVO KV Series (2)' has no MIDI IN port of the same name; "
            "skipped\n");
}

}  // namespace
}  // namespace kv::cli
