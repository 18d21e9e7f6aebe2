// The transcript of the page's runs, kept in memory for the support file:
// the browser has no file the user could send otherwise. It keeps each
// message's bytes as they pass and makes the lines only when the file is
// asked for: formatting some 7 KB of text for every chunk on the sender's
// way would lengthen every exchange of every run, failed or not.
//
// Only the newest messages are kept (a whole update run fits with room to
// spare): a device that keeps sending between two runs cannot make it grow
// without end. What gave way is counted, and the text says so first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "midi/drivers/transcript_driver.h"
#include "midi/drivers/transcript_format.h"

namespace kv {

class MemoryTranscript final : public midi::TranscriptSink {
 public:
  // A whole run is some 3,900 messages and 4.6 MB.
  static constexpr std::size_t kDefaultMaxMessages = 16384;
  static constexpr std::size_t kDefaultMaxBytes = 16u << 20;

  MemoryTranscript() = default;
  // Smaller limits, for tests.
  MemoryTranscript(std::size_t maxMessages, std::size_t maxBytes)
      : maxMessages_(maxMessages), maxBytes_(maxBytes) {}

  void Write(midi::TranscriptDirection direction, const std::uint8_t* data, std::size_t length) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(Message{direction, base_ + bytes_.size(), length});
    bytes_.insert(bytes_.end(), data, data + length);
    keptBytes_ += length;
    while (!messages_.empty() && (messages_.size() > maxMessages_ || keptBytes_ > maxBytes_)) {
      ++droppedMessages_;
      droppedBytes_ += messages_.front().length;
      keptBytes_ -= messages_.front().length;
      messages_.pop_front();
    }
    // The bytes of dropped messages go once they are as many as those kept,
    // so that each byte is moved a bounded number of times.
    const std::size_t unused = (messages_.empty() ? base_ + bytes_.size() : messages_.front().offset) - base_;
    if (unused > 0 && unused >= keptBytes_) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(unused));
      base_ += unused;
    }
  }
  // A run's transcript starts when it does.
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    bytes_.clear();
    base_ = 0;
    keptBytes_ = 0;
    droppedMessages_ = 0;
    droppedBytes_ = 0;
  }
  // The lines, each with its newline, as a transcript file holds them;
  // first, when messages gave way, a comment line that says how many.
  std::string Text() {
    std::lock_guard lock(mutex_);
    std::string text;
    if (droppedMessages_ > 0) {
      text = "# " + std::to_string(droppedMessages_) + " earlier messages (" + std::to_string(droppedBytes_) +
             " bytes) dropped\n";
    }
    std::string line;
    for (const Message& message : messages_) {
      midi::ComposeTranscriptLine(line, message.direction, bytes_.data() + (message.offset - base_),
                                  message.length);
      text += line;
      text.push_back('\n');
    }
    return text;
  }

 private:
  struct Message {
    midi::TranscriptDirection direction;
    std::size_t offset;  // counted from the first byte since Clear
    std::size_t length;
  };
  const std::size_t maxMessages_ = kDefaultMaxMessages;
  const std::size_t maxBytes_ = kDefaultMaxBytes;
  std::mutex mutex_;
  std::deque<Message> messages_;
  std::vector<std::uint8_t> bytes_;  // from offset base_ on
  std::size_t base_ = 0;
  std::size_t keptBytes_ = 0;  // the bytes of messages_
  std::uint64_t droppedMessages_ = 0;
  std::uint64_t droppedBytes_ = 0;
};

}  // namespace kv
