/*
 * Pins the operator-facing texts byte for byte: the numbered messages 101 to 116, the fixed title
 * and step formats, and the helpers that format them into caller buffers. The tests also cover a
 * buffer too small for its text and a null buffer.
 */
#include "engine/message_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kv {
namespace {

// The operator sees these byte for byte, blanks included.
TEST(MessageTexts, NumberedTableIsExact) {
  // Listed in order from 101, so a number's text is at index number - 101. For example, 115 is
  // "Data transmit  %d / %d ", with two blanks after "transmit" and one at the end.
  const char* const expected[] = {
      "About KV-14 Updater(&A)...",
      "Time out error(1)",
      "Time out error(2)",
      "Time out error(3)",
      "Illegal device connected.",
      "Please use the firmware update mode.",
      "Transfer error occurred.",
      "Version update completed.",
      "In Progress.",
      "Can't open MIDI In device.",
      "Error",
      "KV-14 Updater",
      "Can't open MIDI Out device.",
      "Erasing Flash memory.",
      "Data transmit  %d / %d ",
      "Erasing Flash memory 0x%X size %d",
  };
  for (int number = 101; number <= 116; ++number) {
    EXPECT_STREQ(LoadMessageText(number), expected[number - 101]) << number;
  }
  // Numbers outside 101 to 116 give an empty string, not a null pointer, because EXPECT_STREQ
  // would fail on null.
  for (int number : {0, 100, 117, -101}) {
    EXPECT_STREQ(LoadMessageText(number), "") << number;
  }
}

TEST(MessageTexts, FixedFormatsAreExact) {
  EXPECT_STREQ(TitleText, "TARVO KV-12 v2.00 Updater");
  EXPECT_STREQ(NumberedTitleFormat, "TARVO KV-12 v2.00 Updater (%d)");
  EXPECT_STREQ(InstanceLimitFormat, "It is forbidden to launch more than %d instance of this application.");
  EXPECT_STREQ(StepStartFormat, "0/%d");
  EXPECT_STREQ(StepFormat, "%d/%d");
  EXPECT_STREQ(NumberedPortNameFormat, "%s (%d)");
}

TEST(MessageTexts, FormattedTexts) {
  char out[64];
  // The transmit text keeps both blanks, and formats the extreme values, -1 and 2,147,483,647, in
  // full.
  EXPECT_STREQ(FormatTransmitText(out, sizeof out, 0, 12288), "Data transmit  0 / 12288 ");
  EXPECT_STREQ(FormatTransmitText(out, sizeof out, 2910208, 2912256), "Data transmit  2910208 / 2912256 ");
  EXPECT_STREQ(FormatTransmitText(out, sizeof out, -1, 2147483647), "Data transmit  -1 / 2147483647 ");
  EXPECT_STREQ(FormatStepStartText(out, sizeof out, 9), "0/9");
  for (int step = 1; step <= 9; ++step) {
    EXPECT_EQ(std::string(FormatStepText(out, sizeof out, step, 9)), std::to_string(step) + "/9");
  }
  // The first instance has no number in its title, and later ones append theirs in parentheses.
  EXPECT_EQ(InstanceTitle(1), "TARVO KV-12 v2.00 Updater");
  EXPECT_EQ(InstanceTitle(2), "TARVO KV-12 v2.00 Updater (2)");
  EXPECT_EQ(InstanceTitle(20), "TARVO KV-12 v2.00 Updater (20)");
  // The limit shown to the operator is 20 instances.
  EXPECT_EQ(InstanceLimitText(), "It is forbidden to launch more than 20 instance of this application.");
}

TEST(MessageTexts, SmallBufferStaysTerminated) {
  char out[8];
  // Filled with 'x' first, so a missing terminator would show as trailing x characters.
  std::memset(out, 'x', sizeof out);
  // Eight bytes hold seven characters and the terminator, so the text is cut to "Data tr".
  EXPECT_STREQ(FormatTransmitText(out, sizeof out, 0, 12288), "Data tr");
  // With size 4, the "10/9" text keeps three characters, "10/".
  EXPECT_STREQ(FormatStepText(out, 4, 10, 9), "10/");
  // A null buffer with size zero gives back null instead of a text.
  EXPECT_EQ(FormatStepText(nullptr, 0, 1, 9), nullptr);
}

}  // namespace
}  // namespace kv
