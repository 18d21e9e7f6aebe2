// The transcript of the page's runs, kept in memory for the support file:
// the browser has no file the user could send otherwise.
#pragma once

#include <mutex>
#include <string>

#include "midi/drivers/transcript_driver.h"

namespace kv {

class MemoryTranscript final : public midi::TranscriptSink {
 public:
  void WriteLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    text_ += line;
  }
  // A run's transcript starts when it does.
  void Clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace kv
