// The dialog's view in the browser: the page draws what this view holds.
//
// The page's main thread must never wait, and Web MIDI lives there, so the
// dialog's own UI thread is a thread of its own (a web worker) that runs the
// dialog's modal loop here: it takes the page's events (a button pressed, an
// entry chosen, a box dismissed) in the order they came and runs them, and it
// may wait (a message box waits to be dismissed) as a desktop dialog's thread
// does. Only one thread at a time runs the dialog's code: the one whose turn
// it is. A call from another thread (the worker reporting a chunk) runs on
// that thread when the dialog's thread waits idle, taking the turn for it,
// and is otherwise queued for the thread that has the turn; either way it has
// taken effect when RunOnUiThread returns, and it runs ahead of page events
// not yet taken, as a desktop window handles a sent message before its
// posted input. Two thread switches fewer for each chunk keep the page's
// exchanges as quick as the desktop's on a busy machine.
//
// The state of every control lives here; each change asks the page to draw
// it again, and the page reads it whole, so a run of quick changes (the
// progress of each chunk) costs one drawing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/dialog/dialog_view.h"

namespace kv {

// What the page reports.
enum class PageEventKind : int {
  kCommand = 1,       // a button or the menu item: its command identifier
  kSelect = 2,        // an entry chosen in list `id`: its position
  kBoxDismissed = 3,  // the message box or the About box was dismissed
  kSupportFile = 4,   // the user asked for the support file
};

class WebDialogView final : public DialogView {
 public:
  // On the dialog's thread. The page draws this view from now on.
  WebDialogView();
  ~WebDialogView();
  WebDialogView(const WebDialogView&) = delete;
  WebDialogView& operator=(const WebDialogView&) = delete;

  struct Handlers {
    std::function<void(int commandId)> command;
    std::function<void()> supportFile;
    // After each event or call, on the dialog's thread.
    std::function<void()> afterEach;
  };
  // The dialog's modal loop, on the dialog's thread: until EndDialog.
  void RunModal(const Handlers& handlers);
  // From a handler: the loop ends after it, calls still waiting are let go
  // unrun and every later one is refused.
  void EndDialog();

  // A line under the dialog for the simulated pedal's flash check.
  void SetFootnote(const std::string& text);

  // The page's way in, on the main thread.
  void Post(PageEventKind kind, int id, int value);
  // The whole state, as the page draws it (JSON), valid until the next call.
  const char* Snapshot();

  // DialogView, on the dialog's thread.
  void SetControlText(int id, const char* text) override;
  void EnableControl(int id, bool enable) override;
  void ClearList(int id) override;
  void AddListEntry(int id, const char* text) override;
  int ListCount(int id) override;
  std::string ListEntry(int id, int position) override;
  void SelectListEntry(int id, int position) override;
  int ListSelection(int id) override;
  void SetProgressRange(std::int32_t low, std::int32_t high) override;
  void SetProgressPos(std::int32_t pos) override;
  void SetTitle(const char* title) override;
  void SetIcons() override {}  // the page shows the icon itself
  bool HasWindowMenu() override { return true; }
  void AppendWindowMenuItem(int commandId, const char* label) override;
  void ShowMessageBox(const char* text, const char* caption, BoxIcon icon) override;
  void ShowAboutBox(const char* titleText) override;
  // Any thread.
  bool RunOnUiThread(const std::function<void()>& call) override;

 private:
  struct List {
    std::vector<std::string> entries;
    int selection = -1;
  };
  struct Box {
    bool shown = false;
    bool about = false;
    std::string text;
    std::string caption;
    bool error = false;
  };
  struct Call;
  struct Item {
    PageEventKind kind = PageEventKind::kCommand;
    int id = 0;
    int value = 0;
    std::shared_ptr<Call> call;  // a call from another thread instead of an event
  };

  // Waits for the next item and takes it; false once the dialog has ended.
  // The idle dialog's thread takes the turn with it (`takeTurn`); whoever
  // has the turn already, in a message box, does not.
  bool Take(Item& item, bool takeTurn);
  void EndTurn();
  void CloseTurn();
  void ShowClosed();
  void Run(const Item& item, bool modalBox);
  // Shows the box and runs what comes until it is dismissed.
  void ShowBox(const Box& box);
  void Changed();  // under mutex_: the page draws again soon

  const Handlers* handlers_ = nullptr;  // set under mutex_, read by whoever has the turn
  bool ended_ = false;                  // dialog's thread

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Item> items_;
  bool closed_ = false;  // no more calls are taken
  // The thread whose turn it is to run the dialog's code (events, calls,
  // a message box's loop), none while the dialog's thread waits idle.
  std::thread::id turn_;
  bool drawAsked_ = false;

  // The controls, under mutex_.
  std::string title_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, List> lists_;
  std::int32_t progressLow_ = 0;
  std::int32_t progressHigh_ = 100;
  std::int32_t progressPos_ = 0;
  std::string menuLabel_;
  int menuCommand_ = 0;
  Box box_;
  bool boxDismissed_ = false;
  bool failed_ = false;  // an error was shown since the last run began
  std::string footnote_;
  // Milliseconds since the view was made at each change of the step field,
  // when the bar last moved (every acknowledgement moves it, nothing after
  // the plan does) and when the last run's controls came back: the
  // benchmark's figures.
  std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, double>> steps_;
  double runEndedMs_ = -1;
  double progressMovedMs_ = -1;

  std::string snapshot_;  // main thread
};

}  // namespace kv
