// The progress bar kv-update draws, for one run or for each pedal of many.
#pragma once

#include <cstdint>
#include <string>

namespace kv::cli {

// How far `pos` is from `low` to `high`, 0 to 100 (0 for an empty range).
int ProgressPercent(std::int32_t low, std::int32_t high, std::int32_t pos);

// "[#####-----] 50%", `width` marks between the brackets.
std::string ProgressBar(int percent, int width);

// True for text 115 ("Data transmit ..."), which changes with every chunk.
bool IsTransmitText(const std::string& text);

}  // namespace kv::cli
