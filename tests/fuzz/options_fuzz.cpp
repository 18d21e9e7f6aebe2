// Command lines of kv-update, kv-bench and kv-pedal-sim, and the page's
// address parameters, through the readers in option_entry_points.h. The
// input is the arguments separated by NUL bytes, after one byte that says
// which program reads them.
//
// What is checked: a reader returns (it never runs away or reads past the
// arguments: ASan and UBSan watch that), takes the line or says why not,
// and reads the same line the same way twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/option_entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> words = kv::fuzz::NulSeparatedWords(data + 1, size - 1);
  if (size == 1) words.clear();
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());

  using Reader = bool (*)(std::span<const char* const>, std::string&);
  constexpr Reader kReaders[] = {&kv::fuzz::ReadUpdateOptions, &kv::fuzz::ReadBenchOptions,
                                 &kv::fuzz::ReadPedalSimOptions, &kv::fuzz::ReadPageParameters};
  const Reader read = kReaders[data[0] % 4];
  std::string error;
  const bool taken = read(args, error);
  // Every reader says why it refuses a line.
  if (!taken) KV_FUZZ_CHECK(!error.empty());
  std::string again;
  KV_FUZZ_CHECK(read(args, again) == taken);
  KV_FUZZ_CHECK(again == error);
  return 0;
}
