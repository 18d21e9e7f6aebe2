// Which pedals kv-update --all updates: pedal n is the pair of an IN and an
// OUT port that the n-th copy of the dialog would preselect, for n from 1 to
// the dialog's copy limit. Nothing is guessed: a port that pairs with
// nothing, or a name two ports of one list carry, is named and skipped.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/port_choice.h"

namespace kv::cli {

struct PedalPorts {
  int number = 0;  // the dialog copy that would preselect these ports
  int in = -1;     // positions in the lists
  int out = -1;
  std::string inName;
  std::string outName;
};

struct Pairing {
  std::vector<PedalPorts> pedals;    // by number
  std::vector<std::string> skipped;  // one sentence per port or pedal left out, and why
};

Pairing PairPorts(const PortLists& lists);

// The copy number a port's name belongs to: 1 for a plain preferred name,
// n for its " (n)" form (any n, also beyond the copy limit), 0 for others.
int CopyNumberOf(const std::string& name);

// --list --all: the pairs, then what was skipped.
void PrintPairing(std::FILE* out, const Pairing& pairing);

}  // namespace kv::cli
