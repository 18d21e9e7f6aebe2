// The transcript of the page's runs, kept in memory for the support file:
// the browser has no file the user could send otherwise. It keeps each
// message's bytes as they pass and makes the lines only when the file is
// asked for: formatting some 7 KB of text for every chunk on the sender's
// way would lengthen every exchange of every run, failed or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "midi/drivers/transcript_driver.h"
#include "midi/drivers/transcript_format.h"

namespace kv {

class MemoryTranscript final : public midi::TranscriptSink {
 public:
  void Write(midi::TranscriptDirection direction, const std::uint8_t* data, std::size_t length) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(Message{direction, bytes_.size(), length});
    bytes_.insert(bytes_.end(), data, data + length);
  }
  // A run's transcript starts when it does.
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    bytes_.clear();
  }
  // The lines, each with its newline, as a transcript file holds them.
  std::string Text() {
    std::lock_guard lock(mutex_);
    std::string text;
    std::string line;
    for (const Message& message : messages_) {
      midi::ComposeTranscriptLine(line, message.direction, bytes_.data() + message.offset, message.length);
      text += line;
      text.push_back('\n');
    }
    return text;
  }

 private:
  struct Message {
    midi::TranscriptDirection direction;
    std::size_t offset;  // into bytes_
    std::size_t length;
  };
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kv
