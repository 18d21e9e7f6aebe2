// The protocol's words against the bytes that travel: each named code has
// the value the pedal sends, and its name; a code the protocol does not name
// is called unknown, never taken for another.
#include "engine/protocol_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/sysex.h"

namespace kv {
namespace {

TEST(ProtocolWords, StatusCodesAndTheirNames) {
  const struct {
    std::int32_t named;
    std::int32_t onTheWire;
    const char* name;
  } cases[] = {
      {pedal_status::kOk, 0, "ok"},
      {pedal_status::kRejected, 1, "rejected"},
      {pedal_status::kFlashWriteError, 3, "flash write error"},
      {pedal_status::kChecksumError, 8, "checksum error"},
      {pedal_status::kNotInUpdateMode, 11, "not in update mode"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.named, c.onTheWire) << c.name;
    EXPECT_STREQ(StatusName(c.named), c.name) << c.onTheWire;
  }
  for (std::int32_t code : {2, 9, 10, 12, 0xF7, 254, 255, 256, -1}) {
    EXPECT_STREQ(StatusName(code), "unknown status") << code;
  }
}

TEST(ProtocolWords, CommandCodesAndTheirNames) {
  const struct {
    std::uint8_t named;
    std::uint8_t onTheWire;
    const char* name;
  } cases[] = {
      {kCmdStatus, 0x00, "status"},        {kCmdUpdateMode, 0x01, "update mode"},
      {kCmdWriteData, 0x02, "write data"}, {kCmdPedalNotice, 0x03, "pedal notice"},
      {kCmdFinish, 0x04, "finish"},        {kCmdPedalRequest, 0x05, "pedal request"},
      {kCmdErase, 0x0A, "erase"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.named, c.onTheWire) << c.name;
    EXPECT_STREQ(CommandName(c.named), c.name) << int{c.onTheWire};
  }
  for (int code : {0x06, 0x09, 0x0B, 0x7F, 0xFF}) {
    EXPECT_STREQ(CommandName(static_cast<std::uint8_t>(code)), "unknown command") << code;
  }
}

}  // namespace
}  // namespace kv
