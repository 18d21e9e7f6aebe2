// Every text the system composes itself: the numbered message texts 101 to
// 116 and the fixed title and format texts. One compiled-in table, used by
// every build and every front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// The numbered text, or "" for a number outside 101..116.
const char* LoadMessageText(int number);

extern const char* const TitleText;               // the title of instance 1, and the About box's text
extern const char* const NumberedTitleFormat;     // the title of instances 2 to 20, with the number
extern const char* const InstanceLimitFormat;     // the refusal of one copy too many, with the limit
extern const char* const StepStartFormat;         // the step field as a run starts, with the step count
extern const char* const StepFormat;              // the step field, with the step and the step count
extern const char* const NumberedPortNameFormat;  // a preferred port name, with the instance number
constexpr int MaxInstances = 20;

// Texts formatted into a caller's buffer of `size` bytes (no allocation),
// cut to fit and always terminated; each returns `out`, and writes nothing
// into a null or empty buffer.
// Text 115 with offset and image size.
char* FormatTransmitText(char* out, std::size_t size, std::int32_t offset, std::int32_t imageSize);
// StepFormat: "3/9".
char* FormatStepText(char* out, std::size_t size, int step, int stepCount);
// StepStartFormat: "0/9".
char* FormatStepStartText(char* out, std::size_t size, int stepCount);

// TitleText for instance 1, NumberedTitleFormat with the number otherwise.
std::string InstanceTitle(int instanceNumber);
// InstanceLimitFormat with MaxInstances.
std::string InstanceLimitText();

}  // namespace kv
