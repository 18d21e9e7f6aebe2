// What the fuzz targets share: the input read as a script of small choices
// and byte runs, and the check that stops the run where a promise breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kv::fuzz {

// A broken promise: says which, then aborts, so libFuzzer keeps the input.
#define KV_FUZZ_CHECK(condition)                                                           \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

// Reads the input front to back; past its end every choice is 0 and every
// run is empty, so any input is a whole script.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // Up to `wanted` bytes; `taken` says how many there were.
  const std::uint8_t* Run(std::size_t wanted, std::size_t& taken) {
    taken = wanted < size_ - at_ ? wanted : size_ - at_;
    if (at_ >= size_) taken = 0;
    const std::uint8_t* run = data_ + at_;
    at_ += taken;
    return run;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The bytes as words separated by NUL bytes: always at least one word, the
// empty one for no bytes.
inline std::vector<std::string> NulSeparatedWords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  return words;
}

}  // namespace kv::fuzz
