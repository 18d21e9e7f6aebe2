#include "ui/web/web_dialog_view.h"

#include <utility>
#include <variant>

#include "ui/web/page_snapshot.h"

namespace kv {

WebDialogView::WebDialogView(std::unique_ptr<PageLink> link) : link_(std::move(link)) {
  for (const int id :
       {control::kExecute, control::kExit, control::kInList, control::kOutList, control::kRescan}) {
    state_.enabled[id] = true;
  }
  state_.lists[control::kInList];
  state_.lists[control::kOutList];
  link_->Attach(*this);
}

WebDialogView::~WebDialogView() { link_->Detach(*this); }

void WebDialogView::Changed() {
  if (!drawAsked_) {
    drawAsked_ = true;
    link_->AskDraw(*this);
  }
}

void WebDialogView::RunModal(const Handlers& handlers) {
  turn_.Open(handlers.afterEach);
  PageTurn::Next next;
  while (turn_.Take(next)) {
    Run(next, &handlers);
    turn_.End();
  }
  turn_.Finish();
}

void WebDialogView::EndDialog() {
  turn_.Close();
  {
    std::lock_guard lock(stateMutex_);
    state_.ended = true;
  }
  // Not under the lock (the page reads the snapshot), and synchronous: the
  // page shows the closed state whatever becomes of this view and the
  // program after.
  link_->ShowClosed(*this);
}

void WebDialogView::Run(PageTurn::Next& next, const Handlers* handlers) {
  if (auto* call = std::get_if<std::shared_ptr<PageTurn::QueuedCall>>(&next)) {
    turn_.Run(**call);
  } else {
    Dispatch(std::get<PageEvent>(next), handlers);
  }
}

void WebDialogView::Dispatch(const PageEvent& event, const Handlers* handlers) {
  // While a box is shown the dialog takes no input: a press the page sent
  // before it drew the box is dropped, as the window would drop it.
  switch (event.kind) {
    case PageEventKind::kCommand:
      if (handlers != nullptr && handlers->command) handlers->command(event.id);
      break;
    case PageEventKind::kSelect: {
      std::lock_guard lock(stateMutex_);
      PageList& list = state_.lists[event.id];
      const bool inRange = event.value >= 0 && static_cast<std::size_t>(event.value) < list.entries.size();
      if (handlers != nullptr && state_.enabled[event.id]) list.selection = inRange ? event.value : -1;
      Changed();  // the page shows what holds, also when the choice was refused
      break;
    }
    case PageEventKind::kBoxDismissed:
      boxDismissed_ = true;
      break;
    case PageEventKind::kSupportFile:
      if (handlers != nullptr && handlers->supportFile) handlers->supportFile();
      break;
  }
}

void WebDialogView::Post(const PageEvent& event) { turn_.Post(event); }

bool WebDialogView::RunOnUiThread(const std::function<void()>& call) { return turn_.RunOnTurn(call); }

void WebDialogView::ShowBox(const PageBox& box) {
  // A box may be shown inside another's loop (the worker's error while the
  // About box is open): it goes on top, and its dismissal brings back the
  // box under it, which still waits for a dismissal of its own.
  PageBox under;
  {
    std::lock_guard lock(stateMutex_);
    under = state_.box;
    state_.box = box;
    if (box.error) state_.failed = true;
    Changed();
  }
  boxDismissed_ = false;
  PageTurn::Next next;
  while (!boxDismissed_ && turn_.TakeKeeping(next)) Run(next, nullptr);
  boxDismissed_ = false;
  std::lock_guard lock(stateMutex_);
  state_.box = under;  // not shown, unless this box was shown on top of it
  Changed();
}

void WebDialogView::ShowMessageBox(const char* text, const char* caption, BoxIcon icon) {
  ShowBox(PageBox{true, false, text != nullptr ? text : "", caption != nullptr ? caption : "",
                  icon == BoxIcon::kError});
}

void WebDialogView::ShowAboutBox(const char* titleText) {
  ShowBox(PageBox{true, true, titleText != nullptr ? titleText : "", {}, false});
}

void WebDialogView::SetControlText(int id, const char* text) {
  std::lock_guard lock(stateMutex_);
  std::string& shown = state_.texts[id];
  shown = text != nullptr ? text : "";
  if (id == control::kStepField) timings_.StepShown(shown);
  Changed();
}

void WebDialogView::EnableControl(int id, bool enable) {
  std::lock_guard lock(stateMutex_);
  bool& enabled = state_.enabled[id];
  if (id == control::kInList && enable != enabled) {
    // The lists go off when a run starts and on again when it has ended: in
    // the same change as the controls, so the page never draws a run ended
    // with controls still off, or the controls back with the run going on.
    state_.running = !enable;
    if (!enable) {
      timings_.RunStarted();
      state_.failed = false;
    } else {
      timings_.RunEnded();
    }
  }
  enabled = enable;
  Changed();
}

void WebDialogView::ClearList(int id) {
  std::lock_guard lock(stateMutex_);
  state_.lists[id] = PageList{};
  Changed();
}

void WebDialogView::AddListEntry(int id, const char* text) {
  std::lock_guard lock(stateMutex_);
  state_.lists[id].entries.emplace_back(text != nullptr ? text : "");
  Changed();
}

int WebDialogView::ListCount(int id) {
  std::lock_guard lock(stateMutex_);
  return static_cast<int>(state_.lists[id].entries.size());
}

std::string WebDialogView::ListEntry(int id, int position) {
  std::lock_guard lock(stateMutex_);
  const PageList& list = state_.lists[id];
  if (position < 0 || static_cast<std::size_t>(position) >= list.entries.size()) return {};
  return list.entries[static_cast<std::size_t>(position)];
}

void WebDialogView::SelectListEntry(int id, int position) {
  std::lock_guard lock(stateMutex_);
  PageList& list = state_.lists[id];
  list.selection = position >= 0 && static_cast<std::size_t>(position) < list.entries.size() ? position : -1;
  Changed();
}

int WebDialogView::ListSelection(int id) {
  std::lock_guard lock(stateMutex_);
  return state_.lists[id].selection;
}

void WebDialogView::SetProgressRange(std::int32_t low, std::int32_t high) {
  std::lock_guard lock(stateMutex_);
  state_.progressLow = low;
  state_.progressHigh = high;
  Changed();
}

void WebDialogView::SetProgressPos(std::int32_t pos) {
  std::lock_guard lock(stateMutex_);
  state_.progressPos = pos;
  timings_.ProgressMoved();
  Changed();
}

void WebDialogView::SetTitle(const char* title) {
  std::lock_guard lock(stateMutex_);
  state_.title = title != nullptr ? title : "";
  Changed();
}

void WebDialogView::AppendWindowMenuItem(int commandId, const char* label) {
  std::lock_guard lock(stateMutex_);
  state_.menuCommand = commandId;
  state_.menuLabel = label != nullptr ? label : "";
  Changed();
}

void WebDialogView::SetFootnote(const std::string& text) {
  std::lock_guard lock(stateMutex_);
  state_.footnote = text;
  Changed();
}

const char* WebDialogView::Snapshot() {
  std::lock_guard lock(stateMutex_);
  drawAsked_ = false;
  WriteSnapshot(state_, timings_, snapshot_);
  return snapshot_.c_str();
}

}  // namespace kv
