// What the kv-update run tests share: each test in a working directory of
// its own that holds an empty TEST_LOG.txt, as a fresh install has, the
// log's texts read back, and the temporary files that stand in for a run's
// output and error streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv::cli::test {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Everything written to `file` so far.
std::string ReadAll(std::FILE* file);

// TEST_LOG.txt's texts in order, their time stamps (19 characters and five
// blanks) cut off; a line too short to have one is marked "malformed: ".
std::vector<std::string> LogTexts();

class InLogDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace kv::cli::test
