// The dialog's view in the browser: the page draws what this view holds.
//
// The dialog's code runs by the page's turn (page_turn.h): the dialog's
// thread runs the modal loop here and takes the page's events in the order
// they came, and the update worker's reports run on the worker's own thread
// when the dialog's thread is idle. The state of every control lives here;
// each change asks the page to draw it again, and the page reads it whole
// (Snapshot, on the page's main thread), so a run of quick changes (the
// progress of each chunk) costs one drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/dialog/dialog_view.h"
#include "ui/web/page_event.h"
#include "ui/web/page_link.h"
#include "ui/web/page_state.h"
#include "ui/web/page_turn.h"
#include "ui/web/run_timings.h"

namespace kv {

class WebDialogView final : public DialogView {
 public:
  // On the dialog's thread. The page draws this view from now on.
  explicit WebDialogView(std::unique_ptr<PageLink> link);
  ~WebDialogView();
  WebDialogView(const WebDialogView&) = delete;
  WebDialogView& operator=(const WebDialogView&) = delete;

  struct Handlers {
    std::function<void(int commandId)> command;
    std::function<void()> supportFile;
    // At the end of each turn, on the thread that held it.
    std::function<void()> afterEach;
  };
  // The dialog's modal loop, on the dialog's thread: until EndDialog.
  void RunModal(const Handlers& handlers);
  // From a handler: the page shows the closed state before this returns; the
  // loop ends after the handler, calls still waiting are let go unrun and
  // every later one is refused.
  void EndDialog();

  // In the turn: a line under the dialog (the simulated pedal's flash check).
  void SetFootnote(const std::string& text);

  // The page's way in, on the main thread.
  void Post(const PageEvent& event);
  // The whole state, as the page draws it (JSON), valid until the next call.
  const char* Snapshot();

  // DialogView, in the turn.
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
  // Any thread: by the page's turn.
  bool RunOnUiThread(const std::function<void()>& call) override;

 private:
  // In the turn: a queued call, or a page event for `handlers` (none in a
  // message box, which takes no input but its own dismissal).
  void Run(PageTurn::Next& next, const Handlers* handlers);
  void Dispatch(const PageEvent& event, const Handlers* handlers);
  // Shows the box and runs what comes until it is dismissed.
  void ShowBox(const PageBox& box);
  void Changed();  // under stateMutex_: the page draws again soon

  const std::unique_ptr<PageLink> link_;
  PageTurn turn_;
  bool boxDismissed_ = false;  // in the turn

  // What the page draws: written in the turn, read by the page's main thread.
  std::mutex stateMutex_;
  PageState state_;
  RunTimings timings_;
  bool drawAsked_ = false;

  std::string snapshot_;  // the page's main thread
};

}  // namespace kv
