/*
 * Turns progress positions into a clamped percentage and a text bar, and recognises the status
 * text that changes with each transmitted chunk.
 */
#include "cli/progress_bar.h"

#include <cstring>

#include "engine/message_texts.h"
#include "engine/text_numbers.h"

namespace kv::cli {

int ProgressPercent(std::int32_t low, std::int32_t high, std::int32_t pos) {
  // Computed in 64 bits, so a range spanning all of int32 cannot overflow. Low 0, high 200 and pos
  // 50 give 25; a pos outside the range is clamped.
  const std::int64_t span = static_cast<std::int64_t>(high) - low;
  if (span <= 0) {
    return 0;
  }
  std::int64_t done = static_cast<std::int64_t>(pos) - low;
  done = done < 0 ? 0 : (done > span ? span : done);
  return static_cast<int>(done * 100 / span);
}

std::string ProgressBar(int percent, int width) {
  const int filled = percent * width / 100;
  std::string bar(1, '[');
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '-');
  bar.append("] ").append(std::to_string(percent)).push_back('%');
  return bar;
}

bool IsTransmitText(const std::string& text) {
  // Text 115 up to its first conversion: "Data transmit  ".
  const char* format = LoadMessageText(text::kTransmitFormat);
  const std::size_t fixed = std::strcspn(format, "%");
  return fixed > 0 && text.compare(0, fixed, format, fixed) == 0;
}

}  // namespace kv::cli
