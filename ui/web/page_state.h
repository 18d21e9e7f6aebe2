// What the page draws of the dialog: every control's state, as the view
// holds it and the snapshot writes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv {

struct PageList {
  std::vector<std::string> entries;
  int selection = -1;
};

struct PageBox {
  bool shown = false;
  bool about = false;
  std::string text;
  std::string caption;
  bool error = false;
};

struct PageState {
  std::string title;
  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::map<int, PageList> lists;
  std::int32_t progressLow = 0;
  std::int32_t progressHigh = 100;
  std::int32_t progressPos = 0;
  std::string menuLabel;
  int menuCommand = 0;
  PageBox box;
  bool failed = false;   // an error was shown since the last run began
  bool running = false;  // an update run is under way: the lists are off
  bool ended = false;    // the dialog has closed
  std::string footnote;
};

}  // namespace kv
