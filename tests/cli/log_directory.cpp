/*
 * Gives each test a fresh working directory in the temp area, holding an empty TEST_LOG.txt, and
 * on teardown restores the previous directory and deletes the temp one. LogTexts opens the log by
 * a relative path, so it only reads this test's log when called between SetUp and TearDown.
 */
#include "tests/cli/log_directory.h"

#include <fstream>
#include <random>

namespace kv::cli::test {

namespace fs = std::filesystem;

std::string ReadAll(std::FILE* file) {
  // Writes still buffered in the stream would be missed by fread without the flush. The rewind
  // then reads from the file's start, not from where writing stopped.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

std::vector<std::string> LogTexts() {
  // 24 is the 19-character stamp plus its five blanks.
  constexpr std::size_t kStampWidth = 24;
  std::ifstream log("TEST_LOG.txt");
  std::vector<std::string> texts;
  for (std::string line; std::getline(log, line);) {
    texts.push_back(line.size() > kStampWidth ? line.substr(kStampWidth) : "malformed: " + line);
  }
  return texts;
}

void InLogDirectory::SetUp() {
  previous_ = fs::current_path();
  dir_ = fs::temp_directory_path() / ("kv-update-test-" + std::to_string(std::random_device{}()));
  // create_directory returns false if the randomly named directory already exists, which stops the
  // test before it works in a shared place.
  ASSERT_TRUE(fs::create_directory(dir_));
  fs::current_path(dir_);
  { std::ofstream("TEST_LOG.txt"); }
}

void InLogDirectory::TearDown() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

}  // namespace kv::cli::test
