// The programs together: a JACK server, kv-pedal-sim and kv-update as three
// processes. kv-update finds the simulated pedal by its name, updates it
// over JACK, and the pedal's flash then holds the images. A pedal that goes
// away in the middle makes the update fail instead of hanging; one killed,
// or whose server is killed, ends the wait under way at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/drivers/child_process.h"
#include "tests/drivers/jack_server.h"

#if defined(KV_HAVE_JACK) && defined(KV_UPDATE_PROGRAM) && defined(KV_PEDAL_SIM_PROGRAM)

namespace kv::test {
namespace {

// A JACK server of its own in a fresh folder, a pedal and kv-update; what
// remains of them goes when the test ends.
class JackRunFixture : public ::testing::Test {
 protected:
  void StartServer() {
    char pattern[] = "/tmp/kv-jack-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  void TearDown() override {
    update_.Stop();
    pedal_.Stop();
    server_.Stop();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  JackServer server_;
  ChildProcess pedal_;
  ChildProcess update_;
};

class JackUpdateTest : public JackRunFixture {
 protected:
  void SetUp() override {
    StartServer();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pedal_.Start({KV_PEDAL_SIM_PROGRAM, "--transcript", (dir_ / "transcript.txt").string()},
                             (dir_ / "pedal.log").string()));
    ASSERT_TRUE(AwaitText(dir_ / "pedal.log", "ready", std::chrono::seconds(10)))
        << ReadFile(dir_ / "pedal.log");
  }
};

TEST_F(JackUpdateTest, FullUpdateOverJackLeavesTheImagesInTheFlash) {
  // No options: the ports are preselected by the pedal's name.
  ASSERT_TRUE(update_.Start({KV_UPDATE_PROGRAM}, (dir_ / "update.log").string(), dir_.string()));
  EXPECT_EQ(update_.Wait(std::chrono::minutes(5)), 0) << ReadFile(dir_ / "update.log");
  EXPECT_NE(ReadFile(dir_ / "update.log").find("Version update completed."), std::string::npos);

  EXPECT_EQ(pedal_.Stop(), 0) << ReadFile(dir_ / "pedal.log");
  EXPECT_NE(ReadFile(dir_ / "pedal.log").find("flash verified"), std::string::npos)
      << ReadFile(dir_ / "pedal.log");
  // The dialogue went through the pedal: it starts with the identity request.
  EXPECT_EQ(ReadFile(dir_ / "transcript.txt").rfind("host F0 7E 00 06 01 F7\n", 0), 0u);
}

TEST_F(JackUpdateTest, APedalThatGoesAwayFailsTheUpdateWithoutHanging) {
  ASSERT_TRUE(update_.Start({KV_UPDATE_PROGRAM}, (dir_ / "update.log").string(), dir_.string()));
  ASSERT_TRUE(AwaitText(dir_ / "update.log", "Step 3/9", std::chrono::minutes(2)))
      << ReadFile(dir_ / "update.log");
  EXPECT_EQ(pedal_.Stop(), 1);  // its flash is half written
  EXPECT_EQ(update_.Wait(std::chrono::minutes(2)), 1) << ReadFile(dir_ / "update.log");
  EXPECT_EQ(ReadFile(dir_ / "update.log").find("Version update completed."), std::string::npos);
}

// The pedal, or the JACK server under it, killed while kv-update waits on
// it: the run ends with the report of the wait it was in, as when the
// pedal's card leaves an ALSA machine.
struct Departure {
  const char* name;
  std::vector<std::string> pedalOptions;
  const char* moment;  // kv-update's output once it is in that wait
  bool serverKilled;   // else the pedal is
  const char* report;  // kv-update's error text
  const char* logLine;
};

void PrintTo(const Departure& departure, std::ostream* out) { *out << departure.name; }

class PedalLeavesTest : public JackRunFixture, public ::testing::WithParamInterface<Departure> {
 protected:
  void SetUp() override { StartServer(); }
};

TEST_P(PedalLeavesTest, TheWaitUnderWayEndsAtOnceWithItsReport) {
  const Departure& d = GetParam();
  std::vector<std::string> args{KV_PEDAL_SIM_PROGRAM};
  args.insert(args.end(), d.pedalOptions.begin(), d.pedalOptions.end());
  ASSERT_TRUE(pedal_.Start(args, (dir_ / "pedal.log").string()));
  ASSERT_TRUE(AwaitText(dir_ / "pedal.log", "ready", std::chrono::seconds(10)))
      << ReadFile(dir_ / "pedal.log");
  { std::ofstream(dir_ / "TEST_LOG.txt"); }
  ASSERT_TRUE(update_.Start({KV_UPDATE_PROGRAM}, (dir_ / "update.log").string(), dir_.string()));
  ASSERT_TRUE(AwaitText(dir_ / "update.log", d.moment, std::chrono::minutes(2)))
      << ReadFile(dir_ / "update.log");

  ASSERT_TRUE(d.serverKilled ? server_.Signal(SIGKILL) : pedal_.Signal(SIGKILL));
  // Well within the 30 s waits: a run that ended only by the wait's time-out,
  // or in the update-mode wait that has none, would still be running.
  EXPECT_EQ(update_.Wait(std::chrono::seconds(20)), 1) << ReadFile(dir_ / "update.log");
  EXPECT_NE(ReadFile(dir_ / "update.log").find(std::string("Error: ") + d.report + "\n"), std::string::npos)
      << ReadFile(dir_ / "update.log");
  EXPECT_NE(ReadFile(dir_ / "TEST_LOG.txt").find(d.logLine), std::string::npos)
      << ReadFile(dir_ / "TEST_LOG.txt");
}

// The update-mode wait needs an answer later than the identity's: every
// answer of that pedal comes 8 s late. In the chunk cases the pedal answers
// each chunk 200 ms late, as one busy writing its flash does, so the first
// image takes some 25 s and the kill lands in a chunk's wait even when this
// process sees "Step 3/9" late on a loaded machine; at full speed the image
// passes in well under a second.
const Departure kDepartures[] = {
    {"IdentityWait", {"--sim-silent"}, "Step 0/9", false, "Time out error(1)", "Midi out error."},
    {"UpdateModeWait",
     {"--sim-reply-delay-ms", "8000"},
     "Erasing Flash memory.",
     false,
     "Time out error(1)",
     "Midi out error."},
    {"EraseWait",
     {"--sim-late-erase", "1:20000"},
     "Step 2/9",
     false,
     "Time out error(3)",
     "(Erase)Time Out Error."},
    {"Chunks",
     {"--sim-slow-from-chunk", "0:200"},
     "Step 3/9",
     false,
     "Time out error(2)",
     "(Write)Time Out Error."},
    {"UpdateModeWaitServerKilled",
     {"--sim-reply-delay-ms", "8000"},
     "Erasing Flash memory.",
     true,
     "Time out error(1)",
     "Midi out error."},
    {"ChunksServerKilled",
     {"--sim-slow-from-chunk", "0:200"},
     "Step 3/9",
     true,
     "Time out error(2)",
     "(Write)Time Out Error."},
};

INSTANTIATE_TEST_SUITE_P(Phases, PedalLeavesTest, ::testing::ValuesIn(kDepartures),
                         [](const ::testing::TestParamInfo<Departure>& info) {
                           return std::string(info.param.name);
                         });

// Several kv-pedal-sim processes on one server, each taking the next free
// name, and kv-update --all updating them at once: each pedal's flash is
// checked by its own process; one refuses update mode and fails alone.
TEST(JackBatchTest, SeveralSimulatedPedalsUpdatedAtOnce) {
  char pattern[] = "/tmp/kv-jack-batch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  JackServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  constexpr int kPedals = 3;
  const std::vector<std::string> extra[kPedals] = {{}, {"--sim-update-mode-status", "11"}, {}};
  ChildProcess pedals[kPedals];
  for (int i = 0; i < kPedals; ++i) {
    std::vector<std::string> args{KV_PEDAL_SIM_PROGRAM};
    args.insert(args.end(), extra[i].begin(), extra[i].end());
    const std::filesystem::path log = dir / ("pedal" + std::to_string(i + 1) + ".log");
    ASSERT_TRUE(pedals[i].Start(args, log.string()));
    // One after the other, so pedal n is the one that took the n-th name.
    const std::string name = i == 0 ? "TARVO KV Series:" : "TARVO KV Series (" + std::to_string(i + 1) + "):";
    ASSERT_TRUE(AwaitText(log, "ready, ports " + name, std::chrono::seconds(10))) << ReadFile(log);
  }

  { std::ofstream(dir / "TEST_LOG.txt"); }
  ChildProcess update;
  ASSERT_TRUE(update.Start({KV_UPDATE_PROGRAM, "--all"}, (dir / "update.log").string(), dir.string()));
  EXPECT_EQ(update.Wait(std::chrono::minutes(5)), 1) << ReadFile(dir / "update.log");
  const std::string report = ReadFile(dir / "update.log");
  for (const char* row : {"    1  TARVO KV Series        completed",
                          "    2  TARVO KV Series (2)    failed: Please use the firmware update mode.",
                          "    3  TARVO KV Series (3)    completed"}) {
    EXPECT_NE(report.find(row), std::string::npos) << row << "\n" << report;
  }
  EXPECT_NE(ReadFile(dir / "TEST_LOG.txt").find("Please use the firmware update mode."), std::string::npos);

  const int expected[kPedals] = {0, 1, 0};  // pedal 2's flash was never written
  for (int i = 0; i < kPedals; ++i) {
    EXPECT_EQ(pedals[i].Stop(), expected[i]) << ReadFile(dir / ("pedal" + std::to_string(i + 1) + ".log"));
  }
  server.Stop();
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(PedalSimOptionsTest, TakesTheScenarioOptionsAndRefusesOthersBeforeJoiningAServer) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* printed;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--sim-drop-chunk"},
      {{"--version"}, 0, "kv-pedal-sim 2."},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--sim-model", "0x100"}, 2, "--sim-model"},
      {{"--sim-chunk-status", "5:8"}, 2, "--sim-chunk-status"},
  };
  char pattern[] = "/tmp/kv-pedal-sim-options-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path log = std::filesystem::path(pattern) / "out.log";
  for (const Case& c : cases) {
    std::vector<std::string> args{KV_PEDAL_SIM_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(args, log.string()));
    EXPECT_EQ(sim.Wait(std::chrono::seconds(30)), c.exitCode) << c.args[0];
    EXPECT_NE(ReadFile(log).find(c.printed), std::string::npos) << ReadFile(log);
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace kv::test

#endif
