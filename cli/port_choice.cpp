/*
 * Reads the IN and OUT device names and prints them for --list, marking the port that copy 1 would
 * preselect. It also turns a --in or --out value, or its absence, into a list position, with -1
 * for no port.
 */
#include "cli/port_choice.h"

#include "engine/port_lists.h"
#include "engine/port_preselection.h"

namespace kv::cli {

namespace {

constexpr int kFirstInstance = 1;
void PrintList(std::FILE* out, const char* title, const std::vector<std::string>& names) {
  std::fprintf(out, "%s\n", title);
  if (names.empty()) {
    std::fprintf(out, "  (none)\n");
  }
  const int preselected = PreselectPort(names, kFirstInstance);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::fprintf(out, "  %zu  %s%s\n", i, names[i].c_str(),
                 static_cast<int>(i) == preselected ? "  (preselected)" : "");
  }
}

}  // namespace

PortLists ReadPortLists(midi::CMidiInPort& inPort, midi::CMidiOutPort& outPort) {
  return {ReadDeviceNames(inPort), ReadDeviceNames(outPort)};
}

int FindPort(const std::vector<std::string>& names, const std::string& value) {
  // A value made only of digits is always taken as a position, so a port whose name is all digits
  // can be chosen only by its number.
  const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    std::size_t index = 0;
    for (char digit : value) {
      index = index * 10 + static_cast<std::size_t>(digit - '0');
      // Checked after each digit, so a long digit string stops before it can overflow. With three
      // names, "2" and "02" both give 2, and "5" gives -1.
      if (index >= names.size()) {
        return -1;
      }
    }
    return static_cast<int>(index);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == value) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int ChoosePort(const std::vector<std::string>& names, const std::optional<std::string>& value) {
  return value ? FindPort(names, *value) : PreselectPort(names, kFirstInstance);
}

void PrintPortLists(std::FILE* out, const PortLists& lists) {
  PrintList(out, "MIDI IN", lists.in);
  PrintList(out, "MIDI OUT", lists.out);
}

}  // namespace kv::cli
