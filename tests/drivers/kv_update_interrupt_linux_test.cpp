// Ctrl+C in kv-update over JACK, in the phases where the program waits for a
// service that no longer answers: a server stopped with SIGSTOP holds the
// listing and the port opening, and the closing of the ports after an
// abandoned run. Each ends with 130 and says it was interrupted, never with a
// port error.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/drivers/child_process.h"
#include "tests/drivers/jack_server.h"

#if defined(KV_HAVE_JACK) && defined(KV_UPDATE_PROGRAM) && defined(KV_PEDAL_SIM_PROGRAM)

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the program's main thread blocks SIGINT and SIGTERM:
// from then on they reach its watcher, where before its start-up they would
// end it by their default action.
bool AwaitInterruptsWatched(pid_t pid, std::chrono::seconds limit) {
  const std::uint64_t watched = (1u << (SIGINT - 1)) | (1u << (SIGTERM - 1));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & watched) == watched) {
        return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class KvUpdateInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-interrupt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  void TearDown() override {
    server_.Signal(SIGCONT);
    update_.Stop();
    pedal_.Stop();
    server_.Stop();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path Log() const { return dir_ / "update.log"; }

  std::filesystem::path dir_;
  JackServer server_;
  ChildProcess pedal_;
  ChildProcess update_;
};

// The server stops answering before kv-update asks it for its ports: the
// listing waits for it, and so would the port opening after it. One Ctrl+C
// ends the program there, and nothing is reported as a port error.
TEST_F(KvUpdateInterruptTest, CtrlCEndsAListingOrPortOpeningHeldByAServerThatStoppedAnswering) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{KV_UPDATE_PROGRAM, "--list"}, std::vector<std::string>{KV_UPDATE_PROGRAM}}) {
    SCOPED_TRACE(args.size() == 2 ? "--list" : "update");
    ASSERT_TRUE(server_.Signal(SIGSTOP));
    ASSERT_TRUE(update_.Start(args, Log().string(), dir_.string()));
    ASSERT_TRUE(AwaitInterruptsWatched(update_.Pid(), 30s));
    // However far it got, it cannot end by itself while the server is stopped.
    EXPECT_EQ(update_.Wait(300ms), -1) << ReadFile(Log());
    ASSERT_TRUE(update_.Signal(SIGINT));
    EXPECT_EQ(update_.Wait(5s), 130) << ReadFile(Log());
    EXPECT_EQ(ReadFile(Log()), "kv-update: interrupted\n");
    ASSERT_TRUE(server_.Signal(SIGCONT));
  }
}

// A run in the middle of its transfer when the server stops answering: the
// first Ctrl+C abandons the run, whose ports then cannot close; the second
// leaves at once.
TEST_F(KvUpdateInterruptTest, ASecondCtrlCLeavesAtOnceWhenTheFirstCannotFinish) {
  ASSERT_TRUE(pedal_.Start({KV_PEDAL_SIM_PROGRAM}, (dir_ / "pedal.log").string()));
  ASSERT_TRUE(AwaitText(dir_ / "pedal.log", "ready", 10s)) << ReadFile(dir_ / "pedal.log");
  ASSERT_TRUE(update_.Start({KV_UPDATE_PROGRAM}, Log().string(), dir_.string()));
  ASSERT_TRUE(AwaitText(Log(), "Step 3/9", 120s)) << ReadFile(Log());
  ASSERT_TRUE(server_.Signal(SIGSTOP));
  ASSERT_TRUE(update_.Signal(SIGINT));
  EXPECT_EQ(update_.Wait(300ms), -1) << "the first Ctrl+C could finish after all: " << ReadFile(Log());
  ASSERT_TRUE(update_.Signal(SIGINT));
  EXPECT_EQ(update_.Wait(5s), 130) << ReadFile(Log());
  const std::string log = ReadFile(Log());
  EXPECT_NE(log.find("kv-update: interrupted; the update was abandoned\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Can't open MIDI"), std::string::npos) << log;
}

}  // namespace
}  // namespace kv::test

#endif
