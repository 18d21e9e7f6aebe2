// Which ports kv-update --all pairs into pedals, and what it names and skips.
#include "cli/pedal_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::cli {
namespace {

// Pedal 1's ports carry the bare name, and later pedals get a suffix, e.g. Numbered(3) is "TARVO
// KV Series (3)".
std::string Numbered(int n) {
  return n == 1 ? "TARVO KV Series" : "TARVO KV Series (" + std::to_string(n) + ")";
}

struct PairingCase {
  const char* name;
  PortLists lists;
  std::vector<std::vector<int>> pedals;  // {number, in, out}
  std::vector<std::string> skipped;      // each one sentence, in order
};

class Pairs : public ::testing::TestWithParam<PairingCase> {};

// Each pairing is flattened to a triple and compared, and its names must match the list entries at
// its in and out indices.
TEST_P(Pairs, PedalsAndSkippedPorts) {
  const PairingCase& c = GetParam();
  const Pairing pairing = PairPorts(c.lists);
  std::vector<std::vector<int>> pedals;
  for (const PedalPorts& p : pairing.pedals) {
    pedals.push_back({p.number, p.in, p.out});
    EXPECT_EQ(p.inName, c.lists.in[static_cast<std::size_t>(p.in)]);
    EXPECT_EQ(p.outName, c.lists.out[static_cast<std::size_t>(p.out)]);
  }
  EXPECT_EQ(pedals, c.pedals);
  EXPECT_EQ(pairing.skipped, c.skipped);
}

// For count 21, Numbered(21) sits at index 0 and Numbered(1) at index 20, so pedal n is at index
// count-n on both sides, e.g. pedal 1 at 20.
PortLists Twenty(int count) {
  PortLists lists;
  for (int n = count; n >= 1; --n) {  // listed backwards: numbers, not positions, pair them
    lists.in.push_back(Numbered(n));
    lists.out.push_back(Numbered(n));
  }
  return lists;
}

// In the first case pedal 1 is IN index 2 and OUT index 0, and pedal 3 is IN index 1 and OUT index
// 2. The "USB Audio Device (2)" case counts as pedal 2, and in the "later" case the port at index
// 1 wins over index 0. With twenty-one pedals, pedal 21 (index 0) is the one skipped. In NoPedal
// the lone named OUT port is expected to produce no skipped sentence at all. Each case's `name`
// becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pairs,
    ::testing::Values(
        PairingCase{"NumberedPairsInAnyOrderOtherPortsIgnored",
                    {{"Keyboard", Numbered(3), Numbered(1)}, {Numbered(1), "Synth", Numbered(3)}},
                    {{1, 2, 0}, {3, 1, 2}},
                    {}},
        PairingCase{
            "ThePreferredNamesOfTheDialogAllCount",
            {{"USB Audio Device (2)", "TARVO KV Series"}, {"TARVO KV Series", "USB Audio Device (2)"}},
            {{1, 1, 0}, {2, 0, 1}},
            {}},
        PairingCase{
            "APortWithoutItsPartnerIsNamedAndSkipped",
            {{Numbered(1), Numbered(2)}, {Numbered(1), Numbered(4)}},
            {{1, 0, 0}},
            {"pedal 2: MIDI IN port 1 'TARVO KV Series (2)' has no MIDI OUT port of the same name; skipped",
             "pedal 4: MIDI OUT port 1 'TARVO KV Series (4)' has no MIDI IN port of the same name; skipped"}},
        PairingCase{
            "ANameTwoPortsCarryIsNotGuessed",
            {{Numbered(1), Numbered(2), Numbered(2)}, {Numbered(2), Numbered(1)}},
            {{1, 0, 1}},
            {"pedal 2: MIDI IN ports 1, 2 all carry the name 'TARVO KV Series (2)'; skipped, not guessed"}},
        PairingCase{"TheLaterOfTwoPreferredNamesWinsAsInTheDialog",
                    {{"USB Audio Device", Numbered(1)}, {Numbered(1)}},
                    {{1, 1, 0}},
                    {"MIDI IN port 0 'USB Audio Device': pedal 1 uses a later port of its names; skipped"}},
        PairingCase{
            "AtMostTwentyPedals",
            Twenty(21),
            {{1, 20, 20}, {2, 19, 19}, {3, 18, 18},  {4, 17, 17},  {5, 16, 16}, {6, 15, 15}, {7, 14, 14},
             {8, 13, 13}, {9, 12, 12}, {10, 11, 11}, {11, 10, 10}, {12, 9, 9},  {13, 8, 8},  {14, 7, 7},
             {15, 6, 6},  {16, 5, 5},  {17, 4, 4},   {18, 3, 3},   {19, 2, 2},  {20, 1, 1}},
            {"MIDI IN port 0 'TARVO KV Series (21)': one run updates at most 20 pedals; skipped",
             "MIDI OUT port 0 'TARVO KV Series (21)': one run updates at most 20 pedals; skipped"}},
        PairingCase{"NoPedal", {{"Keyboard"}, {"Synth", "TARVO KV Series (1)"}}, {}, {}}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::cli
