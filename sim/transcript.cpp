/*
 * Turns SysEx messages into transcript lines. A line is either returned as a string or appended,
 * one per line, to a file opened for writing at construction. A writer whose file failed to open
 * writes nothing.
 */
#include "sim/transcript.h"

namespace kv::sim {

std::string TranscriptLine(Direction direction, const std::uint8_t* data, std::size_t length) {
  std::string line;
  midi::ComposeTranscriptLine(line, direction, data, length);
  return line;
}

TranscriptWriter::TranscriptWriter(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

void TranscriptWriter::Write(Direction direction, const std::uint8_t* data, std::size_t length) {
  if (!file_) {
    return;
  }
  midi::ComposeTranscriptLine(line_, direction, data, length);
  line_.push_back('\n');
  std::fwrite(line_.data(), 1, line_.size(), file_.get());
}

}  // namespace kv::sim
