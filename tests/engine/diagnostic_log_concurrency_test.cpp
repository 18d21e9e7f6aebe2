// Many runs of one process logging at once (kv-update --all): every line
// lands whole, none is lost, none overwrites another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/diagnostic_log.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class FixedClock final : public LogClock {
 public:
  std::int64_t UtcSeconds() const override { return 1333224907; }
};

TEST(LogConcurrency, LinesFromManyThreadsLandWholeAndAllOfThem) {
  const fs::path previous = fs::current_path();
  const fs::path dir =
      fs::temp_directory_path() / ("kv-log-threads-" + std::to_string(std::random_device{}()));
  ASSERT_TRUE(fs::create_directory(dir));
  fs::current_path(dir);
  { std::ofstream("TEST_LOG.txt"); }

  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const FixedClock clock;
        for (int i = 0; i < kLinesEach; ++i) {
          WriteLogEntry(t % 7, clock);  // each thread its own entry (entries 0 and 7 alike)
        }
      });
    }
  }

  std::ifstream in("TEST_LOG.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  std::map<std::string, int> lines;
  std::string line;
  std::istringstream split(text.str());
  while (std::getline(split, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // text mode on Windows
    }
    ++lines[line];
  }
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected["2012/04/01 05:15:07     " + std::string(LogEntryText(t % 7))] += kLinesEach;
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace kv
