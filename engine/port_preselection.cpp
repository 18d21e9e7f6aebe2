#include "engine/port_preselection.h"

#include <cstdio>

#include "engine/message_texts.h"

namespace kv {

const char* const PreferredPortNames[3] = {
// "USB audio device" in Japanese: the name the platform gives a USB MIDI
// device on a Japanese system, in the encoding device names arrive in.
#ifdef _WIN32
    // Code page 932, as the multimedia services name devices.
    "\x55\x53\x42\x20\x83\x49\x81\x5B\x83\x66\x83\x42\x83\x49\x20\x83\x66\x83\x6F\x83\x43\x83\x58",
#else
    // UTF-8, as the Linux drivers name devices.
    // One literal in two pieces: the parentheses say the joining is meant.
    ("\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83"
     "\x90"
     "\xE3\x82\xA4\xE3\x82\xB9"),
#endif
    "USB Audio Device",
    "TARVO KV Series",
};

std::array<std::string, 3> PreferredNamesFor(int instanceNumber) {
  std::array<std::string, 3> names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (instanceNumber == 1) {
      names[i] = PreferredPortNames[i];
      continue;
    }
    char text[96];
    std::snprintf(text, sizeof text, NumberedPortNameFormat, PreferredPortNames[i], instanceNumber);
    names[i] = text;
  }
  return names;
}

int PreselectPort(const std::vector<std::string>& entries, int instanceNumber) {
  const std::array<std::string, 3> names = PreferredNamesFor(instanceNumber);
  int selected = -1;
  for (std::size_t position = 0; position < entries.size(); ++position) {
    for (const std::string& name : names) {
      if (entries[position] == name) {  // same bytes, same length
        selected = static_cast<int>(position);
        break;
      }
    }
  }
  return selected;
}

}  // namespace kv
