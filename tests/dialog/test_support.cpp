/*
 * Implements the dialog tests' helpers: a guard that runs the test inside a new temporary
 * directory holding an empty TEST_LOG.txt and undoes it on destruction, and a close routine that
 * waits until given references expire.
 */
#include "tests/dialog/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace kv::test {

ScopedLogDirectory::ScopedLogDirectory() {
  namespace fs = std::filesystem;
  std::error_code error;
  previous_ = fs::current_path(error).string();
  // A fresh directory of our own (create_directory is false for one that exists).
  std::random_device random;
  // Up to 100 random names are tried; if none can be created, dir_ stays empty and no directory
  // change or log file happens.
  for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path(error) / ("kv-dialog-test-" + std::to_string(random()));
    if (fs::create_directory(candidate, error)) {
      dir_ = candidate.string();
    }
  }
  if (!dir_.empty()) {
    fs::current_path(dir_, error);
    if (!error) {
      // The temporary stream creates the empty file and closes it at once.
      std::ofstream("TEST_LOG.txt");
    }
  }
}

ScopedLogDirectory::~ScopedLogDirectory() {
  std::error_code ignored;
  if (!previous_.empty()) {
    // The old directory is restored before removal, so the process does not stand in the directory
    // being removed.
    std::filesystem::current_path(previous_, ignored);
  }
  if (!dir_.empty()) {
    std::filesystem::remove(std::filesystem::path(dir_) / "TEST_LOG.txt", ignored);
    // Removing a directory needs it empty, so the log file is removed first.
    std::filesystem::remove(dir_, ignored);
  }
}

std::vector<std::string> ScopedLogDirectory::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/TEST_LOG.txt");
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool CloseAndRelease(FakeView& view, std::shared_ptr<CTx3UpdatorDlg>& hub,
                     std::vector<std::weak_ptr<void>> alsoReleased) {
  if (hub) {
    hub->OnDestroyWindow();
    view.MarkGone();
    // The hub joins the watched references, so the wait also covers its destruction once the
    // test's reference is dropped.
    alsoReleased.push_back(hub);
    hub.reset();
  }
  return view.PumpUntil([&] {
    for (const std::weak_ptr<void>& w : alsoReleased) {
      if (!w.expired()) {
        return false;
      }
    }
    return true;
  });
}

}  // namespace kv::test
