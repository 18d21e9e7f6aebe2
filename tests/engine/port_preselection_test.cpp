/*
 * Checks the device names preferred for each pedal instance and the port that PreselectPort picks
 * from a list of device names. The first instance uses three bare names, and later instances
 * append " (n)". The pick is the index of the last entry that is equal byte for byte to any of the
 * instance's names, or -1 when no entry is.
 */
#include "engine/port_preselection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// "USB オーディオ デバイス" in code page 932 and in UTF-8.
const std::string kJapaneseCp932 =
    "\x55\x53\x42\x20\x83\x49\x81\x5B\x83\x66\x83\x42\x83\x49\x20\x83\x66\x83\x6F\x83\x43\x83\x58";
const std::string kJapaneseUtf8 =
    "\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83\x90"
    "\xE3\x82\xA4\xE3\x82\xB9";
// Device names come in the platform's encoding: code page 932 from the
// Windows multimedia services, UTF-8 from the Linux drivers.
#ifdef _WIN32
const std::string kJapanese = kJapaneseCp932;
// The name in the encoding the platform does not use, kept to show that such a name does not
// match.
const std::string kJapaneseOtherForm = kJapaneseUtf8;
#else
const std::string kJapanese = kJapaneseUtf8;
const std::string kJapaneseOtherForm = kJapaneseCp932;
#endif

TEST(PortPreselection, PreferredNamesPerInstance) {
  EXPECT_EQ(PreferredNamesFor(1),
            (std::array<std::string, 3>{kJapanese, "USB Audio Device", "TARVO KV Series"}));
  // From instance 2 on, each of the three names gets the instance number in parentheses after a
  // blank.
  EXPECT_EQ(PreferredNamesFor(2),
            (std::array<std::string, 3>{kJapanese + " (2)", "USB Audio Device (2)", "TARVO KV Series (2)"}));
  EXPECT_EQ(PreferredNamesFor(20)[2], "TARVO KV Series (20)");
}

struct Case {
  const char* what;
  std::vector<std::string> entries;
  int instance;
  // The index PreselectPort should return, or -1 for no match.
  int expected;
};

TEST(PortPreselection, SelectsTheLastExactMatch) {
  // A name matches only when every byte is equal: an unsuffixed name does not serve instance 4,
  // and a name with a trailing blank, other letter case or embedded zero byte does not match.
  const Case cases[] = {
      {"no entries", {}, 1, -1},
      {"series name at 2", {"Midi Through", "Other", "TARVO KV Series", "Synth"}, 1, 2},
      {"two equal names: the later", {"USB Audio Device", "x", "USB Audio Device"}, 1, 2},
      {"any preferred name, last in list order wins", {"TARVO KV Series", kJapanese, "y"}, 1, 1},
      {"Japanese name in the platform's encoding", {"a", kJapanese}, 1, 1},
      {"Japanese name in the other encoding", {kJapaneseOtherForm, "b"}, 1, -1},
      {"numbered Japanese name", {kJapanese + " (4)", kJapanese}, 4, 0},
      {"Latin UTF-8 names", {"M\xC3\xBCller Synth", "\xC2\xB5KEY", "TARVO KV Series\xE2\x84\xA2"}, 1, -1},
      {"invalid bytes, then a match", {"\xFF\xFE\x80", "USB Audio Device", "\xC0\xAF"}, 1, 1},
      {"a cut-off Japanese name", {kJapanese.substr(0, kJapanese.size() - 1)}, 1, -1},
      {"case differs", {"usb audio device", "TARVO KV SERIES"}, 1, -1},
      {"prefix or extension", {"USB Audio", "USB Audio Device 2", "USB Audio Device "}, 1, -1},
      {"instance 2 wants its number", {"USB Audio Device", "USB Audio Device (2)", "TARVO KV Series"}, 2, 1},
      {"instance 3 skips instance 2", {"TARVO KV Series (3)", "TARVO KV Series (2)"}, 3, 0},
      {"embedded terminator is not equal", {std::string("TARVO KV Series\0x", 17)}, 1, -1},
  };
  for (const Case& c : cases) {
    // Each case runs on its own; its label names the case that failed.
    EXPECT_EQ(PreselectPort(c.entries, c.instance), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kv
