/*
 * Decides which IN and OUT port pairs a batch run updates, and says why every other port with a
 * preferred name is left out. PairPorts asks PreselectPort about each copy number from 1 to
 * MaxInstances in both lists. It keeps a pair only when both sides exist and neither name occurs
 * twice in its list, and it records every name it paired or reported. A second pass then reports
 * the remaining ports whose names carry a copy number, which CopyNumberOf reads from the name.
 */
#include "cli/pedal_pairing.h"

#include <algorithm>
#include <set>

#include "engine/message_texts.h"
#include "engine/port_preselection.h"

namespace kv::cli {

namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Every position that holds `name`, comma-separated; for example "2, 5" when positions 2 and 5
// carry it.
std::string Positions(const std::vector<std::string>& names, const std::string& name) {
  std::string positions;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      positions += (positions.empty() ? "" : ", ") + std::to_string(i);
    }
  }
  return positions;
}

bool Duplicated(const std::vector<std::string>& names, int position) {
  return position >= 0 &&
         std::count(names.begin(), names.end(), names[static_cast<std::size_t>(position)]) > 1;
}

// "Name (k)" with Name a preferred name and k a number: k, else 0.
int NumberedCopy(const std::string& name) {
  for (const char* preferred : PreferredPortNames) {
    const std::string prefix = std::string(preferred) + " (";
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.back() != ')') {
      continue;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
    // Accepts one to six digits with no leading zero, which also keeps std::stoi within int range:
    // "Name (12)" gives 12, while "Name (012)" and "Name (1234567)" give nothing.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits[0] == '0') {
      continue;
    }
    return std::stoi(digits);
  }
  return 0;
}

}  // namespace

// A plain preferred name gives 1 and "Name (4)" gives 4 even when 4 exceeds MaxInstances;
// reportRest relies on this to tell over-limit ports from passed-over ones.
int CopyNumberOf(const std::string& name) {
  for (const char* preferred : PreferredPortNames) {
    if (name == preferred) {
      return 1;
    }
  }
  const int copy = NumberedCopy(name);
  return copy >= 2 ? copy : 0;  // " (1)" is no copy's name
}

Pairing PairPorts(const PortLists& lists) {
  Pairing pairing;
  // Names that have been paired or reported; their ports need no further word.
  std::set<std::string> accountedIn;
  std::set<std::string> accountedOut;
  for (int n = 1; n <= MaxInstances; ++n) {
    const int in = PreselectPort(lists.in, n);
    const int out = PreselectPort(lists.out, n);
    // Neither list has a port for this copy, so there is nothing to pair or report for n.
    if (in < 0 && out < 0) {
      continue;
    }
    const std::string inName = in >= 0 ? lists.in[static_cast<std::size_t>(in)] : std::string();
    const std::string outName = out >= 0 ? lists.out[static_cast<std::size_t>(out)] : std::string();
    // Names are recorded even for pedals that end up skipped, so reportRest does not report those
    // ports a second time.
    if (in >= 0) accountedIn.insert(inName);
    if (out >= 0) accountedOut.insert(outName);
    const std::string pedal = "pedal " + std::to_string(n) + ": ";
    if (Duplicated(lists.in, in) || Duplicated(lists.out, out)) {
      // Two ports of one name: which IN belongs with which OUT cannot be told.
      const bool inTwice = Duplicated(lists.in, in);
      // When both lists hold duplicates, only the IN name goes into the sentence.
      const std::string& name = inTwice ? inName : outName;
      pairing.skipped.push_back(pedal +
                                (inTwice ? "MIDI IN ports " + Positions(lists.in, name)
                                         : "MIDI OUT ports " + Positions(lists.out, name)) +
                                " all carry the name " + Quoted(name) + "; skipped, not guessed");
    } else if (in < 0) {
      pairing.skipped.push_back(pedal + "MIDI OUT port " + std::to_string(out) + " " + Quoted(outName) +
                                " has no MIDI IN port of the same name; skipped");
    } else if (out < 0) {
      pairing.skipped.push_back(pedal + "MIDI IN port " + std::to_string(in) + " " + Quoted(inName) +
                                " has no MIDI OUT port of the same name; skipped");
    } else {
      pairing.pedals.push_back({n, in, out, inName, outName});
    }
  }
  // Ports that carry a preferred name and were not taken: beyond the copy
  // limit, or passed over for a later port of the same pedal.
  const auto reportRest = [&pairing](const std::vector<std::string>& names,
                                     const std::set<std::string>& taken, const char* direction) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int copy = CopyNumberOf(names[i]);
      // The test is by name, so every port sharing an accounted name stays silent, and names
      // without a copy number never get a sentence.
      if (copy == 0 || taken.count(names[i]) != 0) {
        continue;
      }
      const std::string port = std::string(direction) + " port " + std::to_string(i) + " " + Quoted(names[i]);
      // A copy number above MaxInstances was never tried by the loop; a lower one was tried, and
      // PreselectPort chose a different port for that pedal.
      pairing.skipped.push_back(
          copy > MaxInstances
              ? port + ": one run updates at most " + std::to_string(MaxInstances) + " pedals; skipped"
              : port + ": pedal " + std::to_string(copy) + " uses a later port of its names; skipped");
    }
  };
  reportRest(lists.in, accountedIn, "MIDI IN");
  reportRest(lists.out, accountedOut, "MIDI OUT");
  return pairing;
}

void PrintPairing(std::FILE* out, const Pairing& pairing) {
  std::fprintf(out, "Pedals (IN, OUT)\n");
  if (pairing.pedals.empty()) {
    std::fprintf(out, "  (none)\n");
  }
  for (const PedalPorts& pedal : pairing.pedals) {
    std::fprintf(out, "  %2d  %d %s, %d %s\n", pedal.number, pedal.in, pedal.inName.c_str(), pedal.out,
                 pedal.outName.c_str());
  }
  if (!pairing.skipped.empty()) {
    std::fprintf(out, "Skipped\n");
    for (const std::string& line : pairing.skipped) {
      std::fprintf(out, "  %s\n", line.c_str());
    }
  }
}

}  // namespace kv::cli
