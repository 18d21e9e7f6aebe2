/*
 * Builds one transcript line into the caller's string, reusing its room: the direction word, then
 * each byte as a blank and two upper-case hex digits.
 */
#include "midi/drivers/transcript_format.h"

namespace kv::midi {

void ComposeTranscriptLine(std::string& line, TranscriptDirection direction, const std::uint8_t* data,
                           std::size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  line.assign(direction == TranscriptDirection::kHost ? "host" : "pedal");
  line.reserve(line.size() + 3 * length + 1);
  for (std::size_t k = 0; k < length; ++k) {
    line.push_back(' ');
    // High nibble first, then low: 0xF7 gives "F" then "7".
    line.push_back(kHex[data[k] >> 4]);
    line.push_back(kHex[data[k] & 0x0F]);
  }
}

}  // namespace kv::midi
