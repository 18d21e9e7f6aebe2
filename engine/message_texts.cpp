/*
 * Holds every text the updater composes itself. The numbered message texts sit in one table that
 * is checked at compile time and looked up by position. The title and format texts are fixed
 * strings beside it. The Format helpers write into the caller's buffer with snprintf. The instance
 * texts are built as std::string.
 */
#include "engine/message_texts.h"

#include <cstdio>

#include "engine/numbered_text_table.h"
#include "engine/text_numbers.h"

namespace kv {

namespace {

// The numbered texts, exactly as the operator sees them.
constexpr NumberedText kMessageTexts[] = {
    {text::kAboutItem, "About KV-14 Updater(&A)..."},
    {text::kIdentityTimeout, "Time out error(1)"},
    {text::kWriteTimeout, "Time out error(2)"},
    {text::kEraseTimeout, "Time out error(3)"},
    {text::kIllegalDevice, "Illegal device connected."},
    {text::kUseUpdateMode, "Please use the firmware update mode."},
    {text::kTransferError, "Transfer error occurred."},
    {text::kCompleted, "Version update completed."},
    {text::kInProgress, "In Progress."},
    {text::kCannotOpenIn, "Can't open MIDI In device."},
    {text::kErrorCaption, "Error"},
    {text::kAboutCaption, "KV-14 Updater"},
    {text::kCannotOpenOut, "Can't open MIDI Out device."},
    {text::kErasing, "Erasing Flash memory."},
    {text::kTransmitFormat, "Data transmit  %d / %d "},  // two blanks after "transmit", one at the end
    {text::kEraseFormat, "Erasing Flash memory 0x%X size %d"},
};
// The check ties the table to text::kFirst..kLast, so TextOf can index by number minus the first
// number; a new number without its row stops the build.
static_assert(CoversInOrder(kMessageTexts, text::kFirst, text::kLast),
              "one text per number, in number order");

}  // namespace

const char* const TitleText = "TARVO KV-12 v2.00 Updater";
const char* const NumberedTitleFormat = "TARVO KV-12 v2.00 Updater (%d)";
const char* const InstanceLimitFormat =
    "It is forbidden to launch more than %d instance of this application.";
const char* const StepStartFormat = "0/%d";
const char* const StepFormat = "%d/%d";
const char* const NumberedPortNameFormat = "%s (%d)";

// A number the table does not hold gets "" from TextOf, never null.
const char* LoadMessageText(int number) { return TextOf(kMessageTexts, number); }

char* FormatTransmitText(char* out, std::size_t size, std::int32_t offset, std::int32_t imageSize) {
  if (out != nullptr && size > 0) {
    // The casts match the two %d of text 115: offset 4096 of 65536 shows "Data transmit  4096 /
    // 65536 ".
    std::snprintf(out, size, LoadMessageText(text::kTransmitFormat), static_cast<int>(offset),
                  static_cast<int>(imageSize));
  }
  return out;
}

char* FormatStepText(char* out, std::size_t size, int step, int stepCount) {
  if (out != nullptr && size > 0) {
    std::snprintf(out, size, StepFormat, step, stepCount);
  }
  return out;
}

char* FormatStepStartText(char* out, std::size_t size, int stepCount) {
  if (out != nullptr && size > 0) {
    std::snprintf(out, size, StepStartFormat, stepCount);
  }
  return out;
}

std::string InstanceTitle(int instanceNumber) {
  // Instance 3 gets "TARVO KV-12 v2.00 Updater (3)" instead.
  if (instanceNumber == 1) {
    return TitleText;
  }
  char text[64];
  std::snprintf(text, sizeof text, NumberedTitleFormat, instanceNumber);
  return text;
}

std::string InstanceLimitText() {
  char text[96];
  // MaxInstances 20 gives "...more than 20 instance..."; 96 bytes holds it whole.
  std::snprintf(text, sizeof text, InstanceLimitFormat, MaxInstances);
  return text;
}

}  // namespace kv
