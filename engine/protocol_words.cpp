/*
 * Gives the protocol's status and command codes short names for logs and error messages; each
 * switch maps the named constants and falls back to a fixed text, so callers always get a string
 * literal.
 */
#include "engine/protocol_words.h"

#include "engine/sysex.h"

namespace kv {

// Takes a 32-bit code, so a recorded status above 255 reaches the default instead of being cut to
// a named byte.
const char* StatusName(std::int32_t code) {
  switch (code) {
    case pedal_status::kOk:
      return "ok";
    case pedal_status::kRejected:
      return "rejected";
    case pedal_status::kFlashWriteError:
      return "flash write error";
    case pedal_status::kChecksumError:
      return "checksum error";
    case pedal_status::kNotInUpdateMode:
      return "not in update mode";
    default:
      return "unknown status";
  }
}

const char* CommandName(std::uint8_t code) {
  switch (code) {
    case kCmdStatus:
      return "status";
    case kCmdUpdateMode:
      return "update mode";
    case kCmdWriteData:
      return "write data";
    case kCmdPedalNotice:
      return "pedal notice";
    case kCmdFinish:
      return "finish";
    case kCmdPedalRequest:
      return "pedal request";
    case kCmdErase:
      return "erase";
    default:
      return "unknown command";
  }
}

}  // namespace kv
