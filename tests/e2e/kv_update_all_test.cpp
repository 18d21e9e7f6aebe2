// kv-update --all from outside: many simulated pedals at once, a mix of
// failures, an interruption, and the pairs --list --all shows.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace kv::e2e {
namespace {

const std::string kVerified = "completed: flash verified: 4 images, 3907584 bytes match";

// With a signal: sent once each of the first `started` pedals has begun its run.
RunResult RunAll(const std::vector<std::string>& options, const TempDir& dir, int signal = 0,
                 int started = 0) {
  RunRequest request;
  request.args = {"--simulate", "--all"};
  request.args.insert(request.args.end(), options.begin(), options.end());
  request.workDir = dir.Path();
  request.limit = std::chrono::seconds(240);
  request.sendSignal = signal;
  for (int pedal = 1; pedal <= started; ++pedal)
    request.signalOnceOutputHas.push_back("[pedal " + std::to_string(pedal) + "] Step 0/9");
  request.signalAfter = std::chrono::milliseconds(500);
  return RunProgram(KV_UPDATE_PATH, request);
}

// The table at the end: one "Pedal  Port  Result" row per pedal.
std::vector<std::string> ResultRows(const std::string& out) {
  std::vector<std::string> rows;
  const std::size_t table = out.find("\nPedal  Port");
  if (table == std::string::npos) return rows;
  std::istringstream lines(out.substr(table + 1));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) rows.push_back(line);
  return rows;
}

std::string Row(int number, const std::string& result) {
  const std::string port =
      number == 1 ? "TARVO KV Series" : "TARVO KV Series (" + std::to_string(number) + ")";
  std::string row = std::string(number < 10 ? "    " : "   ") + std::to_string(number) + "  " + port;
  row.append(22 - port.size(), ' ');
  return row + " " + result;
}

// Every even pedal reports the other accepted model: one process runs pedals
// of both models side by side, each run following its own pedal's.
TEST(KvUpdateAll, TwentySimulatedPedalsOfBothModelsCompleteAndVerify) {
  TempDir dir;
  std::vector<std::string> options = {"--sim-pedals", "20"};
  for (int n = 2; n <= 20; n += 2) {
    options.insert(options.end(), {"--sim-pedal", std::to_string(n), "--sim-model", "0x57"});
  }
  const RunResult run = RunAll(options, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> expected;
  for (int n = 1; n <= 20; ++n) expected.push_back(Row(n, kVerified));
  EXPECT_EQ(ResultRows(run.out), expected) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(KvUpdateAll, FailuresAimedAtSomePedalsLeaveTheOthersComplete) {
  TempDir dir;
  WriteFile(dir.File("TEST_LOG.txt"), "");
  // Before any --sim-pedal: for all (a small delay on every answer).
  const RunResult run =
      RunAll({"--sim-reply-delay-ms", "1", "--sim-pedals", "4", "--sim-pedal", "2",
              "--sim-update-mode-status", "11", "--sim-pedal", "4", "--sim-chunk-status", "5:3:7"},
             dir);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(
      ResultRows(run.out),
      (std::vector<std::string>{Row(1, kVerified), Row(2, "failed: Please use the firmware update mode."),
                                Row(3, kVerified), Row(4, "failed: Transfer error occurred.")}))
      << run.out;
  EXPECT_NE(run.err.find("[pedal 2] Error: Please use the firmware update mode.\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[pedal 4] Error: Transfer error occurred.\n"), std::string::npos) << run.err;
  const std::string log = ReadFile(dir.File("TEST_LOG.txt"));
  std::size_t flashWrite = 0;
  for (std::size_t at = log.find("(Flash Write)"); at != std::string::npos;
       at = log.find("(Flash Write)", at + 1)) {
    ++flashWrite;
  }
  EXPECT_EQ(flashWrite, 7u) << log;
  EXPECT_NE(log.find("     Please use the firmware update mode.\n"), std::string::npos) << log;
}

TEST(KvUpdateAll, CtrlCAbandonsEveryRun) {
  TempDir dir;
  WriteFile(dir.File("TEST_LOG.txt"), "");
  // Answers 20 ms late: the transfer lasts far longer than the 0.5 s before the signal.
  const RunResult run = RunAll({"--sim-pedals", "4", "--sim-reply-delay-ms", "20"}, dir, SIGINT, 4);
  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  EXPECT_EQ(ResultRows(run.out), (std::vector<std::string>{Row(1, "interrupted"), Row(2, "interrupted"),
                                                           Row(3, "interrupted"), Row(4, "interrupted")}))
      << run.out;
  EXPECT_EQ(run.err, "kv-update: interrupted; every update was abandoned\n");
  EXPECT_EQ(ReadFile(dir.File("TEST_LOG.txt")), "");
}

TEST(KvUpdateAll, ListShowsThePairs) {
  TempDir dir;
  const RunResult run = RunAll({"--list", "--sim-pedals", "3"}, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "Pedals (IN, OUT)\n"
            "   1  0 TARVO KV Series, 0 TARVO KV Series\n"
            "   2  1 TARVO KV Series (2), 1 TARVO KV Series (2)\n"
            "   3  2 TARVO KV Series (3), 2 TARVO KV Series (3)\n");
}

}  // namespace
}  // namespace kv::e2e
