// What the dialog hub asks of a window toolkit. The hub holds all of the
// dialog's state and behaviour and draws nothing itself; a view (Qt on Linux,
// Win32 on Windows, the page in a browser, a fake in tests) carries these
// calls out on its window. Controls are addressed by their template
// identifiers.
//
// The contract every view keeps:
// - The dialog's code (the hub's handlers and every call below but
//   RunOnUiThread) runs on one thread at a time, the UI thread, and never on
//   two at once; the hub needs no lock for what only that code touches.
// - RunOnUiThread is the one way in from another thread (the update worker):
//   the call has run, as dialog code, when it returns; once the window is
//   gone it returns false without running it, and it never hangs.
// - A message box is modal: it returns once dismissed, the dialog takes no
//   input meanwhile, and calls from other threads still run while it shows.
// - The view's own state is never read by another thread without its lock.
//
// What the page's view adds (ui/web/page_turn.h): its UI thread is whichever
// thread holds the page's turn. The dialog's thread holds it for each event;
// the update worker takes it for its own call when the dialog's thread is
// idle, so a call may run on the worker's thread, and a box it shows keeps
// the turn there until dismissed. The hub tells the UI thread by thread id,
// so on the page it runs such a report through RunOnUiThread, which runs it
// at once on the thread that holds the turn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

namespace control {
constexpr int kExecute = 1;
constexpr int kExit = 2;
constexpr int kInList = 1000;
constexpr int kOutList = 1001;
constexpr int kProgressBar = 1002;
constexpr int kStatusField = 1003;
constexpr int kRescan = 1004;
constexpr int kPictureFrame = 1005;
constexpr int kStepField = 1006;
}  // namespace control

constexpr int kAboutCommandId = 16;  // the About item of the window menu

enum class BoxIcon { kError, kWarning };

class DialogView {
 public:
  // All of these run on the UI thread (on the page: in the turn).
  virtual void SetControlText(int id, const char* text) = 0;  // 8-bit text
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void ClearList(int id) = 0;                       // no entries, no selection
  virtual void AddListEntry(int id, const char* text) = 0;  // raw 8-bit device name
  virtual int ListCount(int id) = 0;
  virtual std::string ListEntry(int id, int position) = 0;  // the raw bytes given to AddListEntry
  virtual void SelectListEntry(int id, int position) = 0;
  virtual int ListSelection(int id) = 0;  // -1 when nothing is selected
  virtual void SetProgressRange(std::int32_t low, std::int32_t high) = 0;
  virtual void SetProgressPos(std::int32_t pos) = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual void SetIcons() = 0;  // icon 128, large then small
  // False when the view has no window menu to extend.
  virtual bool HasWindowMenu() = 0;
  // A separator, then an item that sends `commandId` to the hub.
  virtual void AppendWindowMenuItem(int commandId, const char* label) = 0;
  // Modal box owned by the dialog with one OK button; returns once dismissed.
  virtual void ShowMessageBox(const char* text, const char* caption, BoxIcon icon) = 0;
  // The About box, modal over the dialog; its field shows `titleText`.
  virtual void ShowAboutBox(const char* titleText) = 0;

  // Thread-safe: runs `call` on the UI thread and waits until it has run.
  // Returns false, without running it, once the window is gone; never hangs.
  virtual bool RunOnUiThread(const std::function<void()>& call) = 0;

 protected:
  ~DialogView() = default;
};

}  // namespace kv
