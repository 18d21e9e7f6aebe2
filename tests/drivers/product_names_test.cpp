// Device names as the lists show them: the product's own name where possible.
#include "midi/drivers/product_names.h"

#include <gtest/gtest.h>

#include "engine/port_preselection.h"

namespace kv::midi {
namespace {

TEST(ProductNamesTest, SuffixesOnlyWhereNeeded) {
  struct Case {
    const char* what;
    std::vector<PortNaming> ports;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"one port per product keeps the name",
       {{"TARVO KV Series", "hw:1"}, {"USB Audio Device", "hw:2"}},
       {"TARVO KV Series", "USB Audio Device"}},
      {"a product with several ports numbers them from the second",
       {{"Interface", "hw:0"}, {"Interface", "hw:0"}, {"Interface", "hw:0"}},
       {"Interface", "Interface (port 2)", "Interface (port 3)"}},
      {"two products of one name are numbered as copies are",
       {{"TARVO KV Series", "hw:1"}, {"TARVO KV Series", "hw:2"}, {"TARVO KV Series", "hw:3"}},
       {"TARVO KV Series", "TARVO KV Series (2)", "TARVO KV Series (3)"}},
      {"both at once",
       {{"Box", "a"}, {"Box", "a"}, {"Box", "b"}, {"Box", "b"}},
       {"Box", "Box (port 2)", "Box (2)", "Box (port 2) (2)"}},
      {"labelled ports show their label; the first keeps the bare name",
       {{"VirMIDI", "hw:0", "hw:0,0"}, {"VirMIDI", "hw:0", "hw:0,1"}, {"TARVO KV Series", "hw:1", "hw:1,0"}},
       {"VirMIDI", "VirMIDI (hw:0,1)", "TARVO KV Series"}},
      // Found by fuzzing: a label too long for the number made the copies'
      // names all alike, and the listing never ended.
      {"a label that leaves no room for the copy number gives way to it",
       {{"Box", "a", "x"},
        {"Box", "a", std::string(40, 'L')},
        {"Box", "b", "x"},
        {"Box", "b", std::string(40, 'L')}},
       {"Box", " (" + std::string(kMaxProductNameLength - 2, 'L'), "Box (2)",
        " (" + std::string(kMaxProductNameLength - 6, 'L') + " (2)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListNames(c.ports), c.names) << c.what;
}

TEST(ProductNamesTest, BridgedPortsAreNamedByTheDeviceTheyLeadTo) {
  struct Case {
    const char* client;
    const char* port;  // the name after "client:"
    const char* shown;
    const char* product;
  };
  const Case cases[] = {
      {"a2j", "TARVO KV Series [20] (capture): TARVO KV Series MIDI 1", "TARVO KV Series",
       "TARVO KV Series [20]"},
      {"a2j", "TARVO KV Series [20] (playback): TARVO KV Series MIDI 1", "TARVO KV Series",
       "TARVO KV Series [20]"},
      {"a2j", "TARVO KV Series (capture): TARVO KV Series MIDI 1", "TARVO KV Series", "TARVO KV Series"},
      {"a2j", "Midi Through [14] (capture): Midi Through Port-0", "Midi Through", "Midi Through [14]"},
      // a2jmidid writes a space for every byte it does not keep.
      {"a2j", "USB            [24] (capture): USB            MIDI 1", "USB", "USB            [24]"},
      {"a2j", "Box [x] (capture): Box MIDI 1", "Box [x]", "Box [x]"},
      {"Midi-Bridge", "TARVO KV Series:(capture_0) TARVO KV Series MIDI 1", "TARVO KV Series",
       "TARVO KV Series"},
      {"Midi-Bridge", "TARVO KV Series at usb-dummy_hcd-0-1- full speed:(playback_0) TARVO KV Series MIDI 1",
       "TARVO KV Series", "TARVO KV Series at usb-dummy_hcd-0-1- full speed"},
      {"Midi-Bridge", "TARVO KV Series 1 (capture): TARVO KV Series MIDI 1", "TARVO KV Series 1",
       "TARVO KV Series 1"},
      {"a2j", "a port of another shape", "a port of another shape", "a port of another shape"},
  };
  for (const Case& c : cases) {
    const PortNaming naming = BridgedPortNaming(c.client, c.port);
    EXPECT_EQ(naming.productName, c.shown) << c.port;
    EXPECT_EQ(naming.product, c.product) << c.port;
    EXPECT_EQ(naming.bridge, c.client) << c.port;
  }
  EXPECT_TRUE(IsBridgeClient("a2j"));
  EXPECT_TRUE(IsBridgeClient("Midi-Bridge"));
  EXPECT_FALSE(IsBridgeClient("TARVO KV Series"));
  EXPECT_FALSE(IsBridgeClient("system"));
}

// The a2j bridge's input ports as the test machine shows them with a USB
// pedal, an interface of two ports and a second pedal: each named by its
// device, the bridge last, and none of them preselected by any copy of the
// program, while the device's own name is.
TEST(ProductNamesTest, BridgedNamesAreListedButNeverPreselected) {
  std::vector<PortNaming> ports;
  for (const char* port :
       {"Midi Through [14] (capture): Midi Through Port-0",
        "TARVO KV Series [20] (capture): TARVO KV Series MIDI 1",
        "Interface [24] (capture): Interface MIDI 1", "Interface [24] (capture): Interface MIDI 2",
        "TARVO KV Series [28] (capture): TARVO KV Series MIDI 1",
        "An Unusually Long Product Name For A Pedal [32] (capture): x"}) {
    ports.push_back(BridgedPortNaming("a2j", port));
  }
  const std::vector<std::string> names = ListNames(ports);
  EXPECT_EQ(names, (std::vector<std::string>{"Midi Through (a2j)", "TARVO KV Series (a2j)", "Interface (a2j)",
                                             "Interface (port 2) (a2j)", "TARVO KV Series (2) (a2j)",
                                             "An Unusually Long Product Name Fo (a2j)"}));
  for (int instance = 1; instance <= 20; ++instance) {
    EXPECT_EQ(PreselectPort(names, instance), -1) << "copy " << instance;
  }
  EXPECT_EQ(PreselectPort(ListNames({{"TARVO KV Series", "hw:1"}, ports[1]}), 1), 0);
}

TEST(ProductNamesTest, BrowserPortNamesBecomeProductNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"TARVO KV Series MIDI 1", "TARVO KV Series"},
      {"TARVO KV Series MIDI 2", "TARVO KV Series (port 2)"},
      {"Interface MIDI 16", "Interface (port 16)"},
      {"TARVO KV Series", "TARVO KV Series"},  // macOS, Windows: the name as it is
      {"VirMIDI 0-0", "VirMIDI 0-0"},
      {"MIDI 1", "MIDI 1"},                // no card name before the port's
      {"Synth MIDI 01", "Synth MIDI 01"},  // not the sequencer's numbering
      {"Synth MIDI 1a", "Synth MIDI 1a"},
      {"Synth MIDI ", "Synth MIDI "},
  };
  for (const auto& [browser, product] : cases) EXPECT_EQ(BrowserPortProductName(browser), product) << browser;
}

TEST(ProductNamesTest, NamesFitTheRecordWithoutCuttingACharacter) {
  constexpr std::size_t n = kMaxProductNameLength;
  const std::string longName = "An Unusually Long Product Name For A Pedal, Longer Than Any Record";
  ASSERT_GT(longName.size(), n);
  EXPECT_EQ(FitName(longName), longName.substr(0, n));
  EXPECT_EQ(FitName(longName, " (2)"), longName.substr(0, n - 4) + " (2)");
  // ASCII bytes, then a two-byte character that would end at the last byte
  // and a three-byte one that would not fit.
  const std::string utf8 = std::string(n - 2, 'a') + "\xC3\xA9" + "\xE3\x83\x9A";
  EXPECT_EQ(FitName(utf8), std::string(n - 2, 'a') + "\xC3\xA9");
  EXPECT_EQ(FitName(utf8, " (2)"), std::string(n - 4, 'a') + " (2)");

  const std::vector<std::string> listed = ListNames({{longName, "x"}, {longName, "y"}});
  EXPECT_EQ(listed[1], longName.substr(0, n - 4) + " (2)");

  MidiCaps caps;
  FillCaps(&caps, longName);
  EXPECT_EQ(std::string(caps.productName), longName.substr(0, n));
}

#ifndef _WIN32
// The Japanese generic device name in UTF-8, and the name of the second of
// two such devices, reach the list whole.
TEST(ProductNamesTest, TheJapaneseGenericNameFitsWholeInUtf8) {
  const std::string japanese =
      "\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83"
      "\x90"
      "\xE3\x82\xA4\xE3\x82\xB9";
  EXPECT_EQ(ListNames({{japanese, "hw:1"}, {japanese, "hw:2"}}),
            (std::vector<std::string>{japanese, japanese + " (2)"}));
  MidiCaps caps;
  FillCaps(&caps, japanese + " (20)");
  EXPECT_EQ(std::string(caps.productName), japanese + " (20)");
}
#endif

}  // namespace
}  // namespace kv::midi
