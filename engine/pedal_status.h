// The status codes a pedal's status message carries, and the one value the
// host itself stores in their place to end a run.
#pragma once

#include <cstdint>

namespace kv::pedal_status {

constexpr std::uint8_t kOk = 0;
constexpr std::uint8_t kRejected = 1;          // an unknown or refused request
constexpr std::uint8_t kFlashWriteError = 3;   // programming would have to set a bit
constexpr std::uint8_t kChecksumError = 8;     // a write-data message's CRC did not match
constexpr std::uint8_t kNotInUpdateMode = 11;  // the answer to the update-mode request outside that mode

// Not sent by a pedal: stored by the host when the run is abandoned.
constexpr std::int32_t kAbort = 255;

}  // namespace kv::pedal_status
