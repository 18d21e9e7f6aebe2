// Device names, as any MIDI service or browser may give them, through name
// fitting (midi/drivers/product_names.h), the preselection of each copy of
// the program (engine/port_preselection.h) and the pairing of kv-update
// --all (cli/pedal_pairing.h). The input: one byte for the copy number, then
// names separated by NUL bytes, read in threes (product name, product, port
// label) for the service's list and in turns as IN and OUT names for the
// lists the programs show.
//
// What is checked, as those headers promise it:
// - every listed name fits kMaxProductNameLength bytes, one per port, no two
//   alike, and a name of whole UTF-8 characters stays so;
// - a preselected position holds one of the copy's preferred names, and no
//   later entry does;
// - every pedal paired is two positions in the lists that its copy would
//   preselect, each number once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/pedal_pairing.h"
#include "engine/message_texts.h"
#include "engine/port_preselection.h"
#include "midi/drivers/product_names.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool WholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x06 ? 2
                         : (lead >> 4) == 0x0E ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool Preferred(const std::string& name, int copy) {
  for (const std::string& preferred : kv::PreferredNamesFor(copy)) {
    if (name == preferred) return true;
  }
  return false;
}

void CheckPreselection(const std::vector<std::string>& entries, int copy) {
  const int at = kv::PreselectPort(entries, copy);
  KV_FUZZ_CHECK(at >= -1 && at < static_cast<int>(entries.size()));
  const std::size_t from = at < 0 ? 0 : static_cast<std::size_t>(at);
  if (at >= 0) KV_FUZZ_CHECK(Preferred(entries[from], copy));
  for (std::size_t later = at < 0 ? 0 : from + 1; later < entries.size(); ++later) {
    KV_FUZZ_CHECK(!Preferred(entries[later], copy));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  if (size == 0) return 0;
  const int copy = 1 + data[0] % (MaxInstances + 5);
  std::vector<std::string> words = kv::fuzz::NulSeparatedWords(data + 1, size - 1);
  if (words.size() > 64) words.resize(64);

  // The service's list.
  std::vector<midi::PortNaming> ports;
  bool whole = true;
  for (std::size_t i = 0; i + 2 < words.size(); i += 3) {
    ports.push_back(midi::PortNaming{words[i], words[i + 1], words[i + 2]});
    whole = whole && WholeUtf8(words[i]) && WholeUtf8(words[i + 2]) && words[i + 2].size() < 16;
  }
  const std::vector<std::string> names = midi::ListNames(ports);
  KV_FUZZ_CHECK(names.size() == ports.size());
  KV_FUZZ_CHECK(std::set<std::string>(names.begin(), names.end()).size() == names.size());
  for (const std::string& name : names) {
    KV_FUZZ_CHECK(name.size() <= midi::kMaxProductNameLength);
    if (whole) KV_FUZZ_CHECK(WholeUtf8(name));
  }
  for (const std::string& word : words) {
    const std::string fitted = midi::FitName(word);
    KV_FUZZ_CHECK(fitted.size() <= midi::kMaxProductNameLength &&
                  word.compare(0, fitted.size(), fitted) == 0);
    if (WholeUtf8(word)) KV_FUZZ_CHECK(WholeUtf8(fitted));
    KV_FUZZ_CHECK(midi::BrowserPortProductName(word).size() <= midi::kMaxProductNameLength);
    KV_FUZZ_CHECK(cli::CopyNumberOf(word) >= 0);
  }

  // The lists a program shows: the fitted names, and the words as they came.
  cli::PortLists lists;
  for (std::size_t i = 0; i < words.size(); ++i) (i % 2 == 0 ? lists.in : lists.out).push_back(words[i]);
  lists.in.insert(lists.in.end(), names.begin(), names.end());
  CheckPreselection(lists.in, copy);
  CheckPreselection(lists.out, copy);

  const cli::Pairing pairing = cli::PairPorts(lists);
  std::set<int> numbers;
  for (const cli::PedalPorts& pedal : pairing.pedals) {
    KV_FUZZ_CHECK(pedal.number >= 1 && pedal.number <= MaxInstances && numbers.insert(pedal.number).second);
    KV_FUZZ_CHECK(pedal.in >= 0 && pedal.in < static_cast<int>(lists.in.size()));
    KV_FUZZ_CHECK(pedal.out >= 0 && pedal.out < static_cast<int>(lists.out.size()));
    KV_FUZZ_CHECK(lists.in[static_cast<std::size_t>(pedal.in)] == pedal.inName);
    KV_FUZZ_CHECK(lists.out[static_cast<std::size_t>(pedal.out)] == pedal.outName);
    KV_FUZZ_CHECK(pedal.in == PreselectPort(lists.in, pedal.number));
    KV_FUZZ_CHECK(pedal.out == PreselectPort(lists.out, pedal.number));
  }
  return 0;
}
