// What the page reports to the dialog: one user action, queued by the page's
// main thread for the dialog's code to run.
#pragma once

namespace kv {

enum class PageEventKind : int {
  kCommand = 1,       // a button or the menu item: its command identifier
  kSelect = 2,        // an entry chosen in list `id`: its position
  kBoxDismissed = 3,  // the message box or the About box was dismissed
  kSupportFile = 4,   // the user asked for the support file
};

struct PageEvent {
  PageEventKind kind = PageEventKind::kCommand;
  int id = 0;
  int value = 0;
};

}  // namespace kv
