// The protocol's words: the status codes a pedal's status message carries,
// the vendor command codes the dispatcher acts on, each named once with its
// meaning, and their names for logs and error messages.
#pragma once

#include <cstdint>

namespace kv {

// Byte 5 of a status message (command kCmdStatus).
namespace pedal_status {

constexpr std::uint8_t kOk = 0;                // done; also the host's answer to a request it takes
constexpr std::uint8_t kRejected = 1;          // an unknown or refused request
constexpr std::uint8_t kFlashWriteError = 3;   // programming would have to set a bit
constexpr std::uint8_t kChecksumError = 8;     // a write-data message's CRC did not match
constexpr std::uint8_t kNotInUpdateMode = 11;  // the answer to the update-mode request outside that mode

}  // namespace pedal_status

// Byte 4 of a vendor message. The first five are the commands the host
// sends (their layouts are in engine/sysex.h); a pedal that sends 0x02 has
// its message taken as a success answer, and one that sends 0x01 or 0x04 is
// answered with status 0.
constexpr std::uint8_t kCmdStatus = 0x00;      // a status message, both ways
constexpr std::uint8_t kCmdUpdateMode = 0x01;  // the update-mode request
constexpr std::uint8_t kCmdWriteData = 0x02;   // one chunk of an image
constexpr std::uint8_t kCmdFinish = 0x04;      // the finish request
constexpr std::uint8_t kCmdErase = 0x0A;       // the erase request
// These two only a pedal sends; the host knows nothing of them beyond its
// answer.
constexpr std::uint8_t kCmdPedalNotice = 0x03;   // taken without an answer
constexpr std::uint8_t kCmdPedalRequest = 0x05;  // acknowledged like the update-mode request

// "checksum error", "not in update mode", ...: a short lower-case name, or
// "unknown status" for a code the protocol does not name. Never null.
const char* StatusName(std::int32_t code);

// "write data", "erase", ...: a short lower-case name, or "unknown command".
// Never null.
const char* CommandName(std::uint8_t code);

}  // namespace kv
