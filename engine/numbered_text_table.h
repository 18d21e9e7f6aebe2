// A table of fixed texts keyed by their named numbers: each row holds its
// number beside its text, and the table is checked at compile time to hold
// every number from the first to the last once, in order, so that a number
// finds its row by position.
#pragma once

#include <cstddef>

namespace kv {

struct NumberedText {
  int number;
  const char* text;
};

// True when row i holds number `first` + i and a text, from `first` to
// `last` with none missing or extra (for a static_assert).
template <std::size_t N>
constexpr bool CoversInOrder(const NumberedText (&table)[N], int first, int last) {
  if (static_cast<std::size_t>(last - first + 1) != N) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].number != first + static_cast<int>(i) || table[i].text == nullptr) {
      return false;
    }
  }
  return true;
}

// The text of `number`, or "" for a number the table does not hold.
template <std::size_t N>
constexpr const char* TextOf(const NumberedText (&table)[N], int number) {
  const int first = table[0].number;
  if (number < first || number - first >= static_cast<int>(N)) {
    return "";
  }
  return table[number - first].text;
}

}  // namespace kv
