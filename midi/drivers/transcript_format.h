// The transcript of a SysEx dialogue: one line per message, "host" or
// "pedal", a blank, then the bytes as upper-case hex pairs separated by
// single blanks. The simulated pedal writes it, and so does a run on real
// ports, so that a user whose update fails can send what passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::midi {

enum class TranscriptDirection { kHost, kPedal };

// Replaces `line` with the line for one message, without its newline.
void ComposeTranscriptLine(std::string& line, TranscriptDirection direction, const std::uint8_t* data,
                           std::size_t length);

}  // namespace kv::midi
