#include "ui/web/web_dialog_view.h"

#include <emscripten.h>

#include <cstdio>
#include <thread>
#include <utility>

namespace kv {

// A call from another thread, waiting for its turn on the dialog's thread.
struct WebDialogView::Call {
  const std::function<void()>* function = nullptr;  // the caller's, alive while it waits
  bool done = false;                                // under mutex_
  bool ran = false;
  std::condition_variable finished;
};

namespace {

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

const char* Json(bool value) { return value ? "true" : "false"; }

}  // namespace

WebDialogView::WebDialogView() {
  for (const int id :
       {control::kExecute, control::kExit, control::kInList, control::kOutList, control::kRescan}) {
    enabled_[id] = true;
  }
  lists_[control::kInList];
  lists_[control::kOutList];
  MAIN_THREAD_EM_ASM({ Module.kvPage.attach($0); }, this);
}

WebDialogView::~WebDialogView() {
  // Run on the main thread: once it returns the page no longer reads this view.
  MAIN_THREAD_EM_ASM({ Module.kvPage.detach($0); }, this);
}

void WebDialogView::Changed() {
  if (!drawAsked_) {
    drawAsked_ = true;
    MAIN_THREAD_ASYNC_EM_ASM({ Module.kvPage.draw($0); }, this);
  }
}

void WebDialogView::RunModal(const Handlers& handlers) {
  {
    std::lock_guard lock(mutex_);
    handlers_ = &handlers;
  }
  Item item;
  while (!ended_ && Take(item, true)) {
    Run(item, false);
    if (handlers.afterEach) handlers.afterEach();
    EndTurn();
  }
  std::lock_guard lock(mutex_);
  handlers_ = nullptr;
}

void WebDialogView::EndDialog() {
  CloseTurn();
  ShowClosed();
}

void WebDialogView::CloseTurn() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  closed_ = true;
  for (Item& item : items_) {
    if (item.call) {
      item.call->done = true;
      item.call->finished.notify_all();
    }
  }
  items_.clear();
  arrived_.notify_all();
}

void WebDialogView::ShowClosed() {
  // Synchronous, and not under mutex_ (the page reads the snapshot): once
  // it returns the page shows the closed state and sends nothing more,
  // whatever becomes of this view and the program after.
  MAIN_THREAD_EM_ASM({ Module.kvPage.close($0); }, this);
}

bool WebDialogView::Take(Item& item, bool takeTurn) {
  std::unique_lock lock(mutex_);
  // The idle dialog's thread also waits for the turn; whoever has it does not.
  arrived_.wait(lock,
                [&] { return (!items_.empty() && (!takeTurn || turn_ == std::thread::id())) || closed_; });
  if (items_.empty()) return false;
  item = std::move(items_.front());
  items_.pop_front();
  if (takeTurn) turn_ = std::this_thread::get_id();
  return true;
}

void WebDialogView::EndTurn() {
  std::lock_guard lock(mutex_);
  turn_ = std::thread::id();
  arrived_.notify_all();  // an item may be waiting for the turn
}

void WebDialogView::Run(const Item& item, bool modalBox) {
  if (item.call) {
    (*item.call->function)();
    std::lock_guard lock(mutex_);
    item.call->ran = true;
    item.call->done = true;
    item.call->finished.notify_all();
    return;
  }
  switch (item.kind) {
    case PageEventKind::kCommand:
      // While a box is shown the dialog takes no input: a press the page
      // sent before it drew the box is dropped, as the window would drop it.
      if (!modalBox && handlers_ != nullptr && handlers_->command) handlers_->command(item.id);
      break;
    case PageEventKind::kSelect: {
      std::lock_guard lock(mutex_);
      List& list = lists_[item.id];
      const bool inRange = item.value >= 0 && static_cast<std::size_t>(item.value) < list.entries.size();
      if (!modalBox && enabled_[item.id]) list.selection = inRange ? item.value : -1;
      Changed();  // the page shows what holds, also when the choice was refused
      break;
    }
    case PageEventKind::kBoxDismissed: {
      std::lock_guard lock(mutex_);
      boxDismissed_ = true;
      break;
    }
    case PageEventKind::kSupportFile:
      if (!modalBox && handlers_ != nullptr && handlers_->supportFile) handlers_->supportFile();
      break;
  }
}

void WebDialogView::Post(PageEventKind kind, int id, int value) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  items_.push_back(Item{kind, id, value, nullptr});
  arrived_.notify_all();
}

bool WebDialogView::RunOnUiThread(const std::function<void()>& call) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  if (turn_ == self) {
    // Already the dialog's turn on this thread: a call from within a call.
    lock.unlock();
    call();
    return true;
  }
  if (turn_ == std::thread::id() && items_.empty()) {
    // The dialog's thread waits with nothing to do: the turn is this
    // thread's, and the call runs here without two thread switches.
    turn_ = self;
    const Handlers* handlers = handlers_;
    lock.unlock();
    call();
    if (handlers != nullptr && handlers->afterEach) handlers->afterEach();
    EndTurn();
    return true;
  }
  auto waiting = std::make_shared<Call>();
  waiting->function = &call;
  items_.push_back(Item{PageEventKind::kCommand, 0, 0, waiting});
  arrived_.notify_all();
  waiting->finished.wait(lock, [&waiting] { return waiting->done; });
  return waiting->ran;
}

void WebDialogView::ShowBox(const Box& box) {
  {
    std::lock_guard lock(mutex_);
    box_ = box;
    if (box.error) failed_ = true;
    boxDismissed_ = false;
    Changed();
  }
  Item item;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (boxDismissed_) break;
    }
    if (!Take(item, false)) break;
    Run(item, true);
  }
  std::lock_guard lock(mutex_);
  box_.shown = false;
  Changed();
}

void WebDialogView::ShowMessageBox(const char* text, const char* caption, BoxIcon icon) {
  ShowBox(Box{true, false, text != nullptr ? text : "", caption != nullptr ? caption : "",
              icon == BoxIcon::kError});
}

void WebDialogView::ShowAboutBox(const char* titleText) {
  ShowBox(Box{true, true, titleText != nullptr ? titleText : "", {}, false});
}

void WebDialogView::SetControlText(int id, const char* text) {
  std::lock_guard lock(mutex_);
  texts_[id] = text != nullptr ? text : "";
  if (id == control::kStepField) {
    steps_.emplace_back(
        texts_[id],
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - born_).count());
  }
  Changed();
}

void WebDialogView::EnableControl(int id, bool enable) {
  std::lock_guard lock(mutex_);
  if (id == control::kInList && enable != enabled_[id]) {
    // The lists go off when a run starts and on again when it has ended.
    if (!enable) {
      steps_.clear();
      runEndedMs_ = -1;
      failed_ = false;
    } else {
      runEndedMs_ =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - born_).count();
    }
  }
  enabled_[id] = enable;
  Changed();
}

void WebDialogView::ClearList(int id) {
  std::lock_guard lock(mutex_);
  lists_[id] = List{};
  Changed();
}

void WebDialogView::AddListEntry(int id, const char* text) {
  std::lock_guard lock(mutex_);
  lists_[id].entries.emplace_back(text != nullptr ? text : "");
  Changed();
}

int WebDialogView::ListCount(int id) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(lists_[id].entries.size());
}

std::string WebDialogView::ListEntry(int id, int position) {
  std::lock_guard lock(mutex_);
  const List& list = lists_[id];
  if (position < 0 || static_cast<std::size_t>(position) >= list.entries.size()) return {};
  return list.entries[static_cast<std::size_t>(position)];
}

void WebDialogView::SelectListEntry(int id, int position) {
  std::lock_guard lock(mutex_);
  List& list = lists_[id];
  list.selection = position >= 0 && static_cast<std::size_t>(position) < list.entries.size() ? position : -1;
  Changed();
}

int WebDialogView::ListSelection(int id) {
  std::lock_guard lock(mutex_);
  return lists_[id].selection;
}

void WebDialogView::SetProgressRange(std::int32_t low, std::int32_t high) {
  std::lock_guard lock(mutex_);
  progressLow_ = low;
  progressHigh_ = high;
  Changed();
}

void WebDialogView::SetProgressPos(std::int32_t pos) {
  std::lock_guard lock(mutex_);
  progressPos_ = pos;
  progressMovedMs_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - born_).count();
  Changed();
}

void WebDialogView::SetTitle(const char* title) {
  std::lock_guard lock(mutex_);
  title_ = title != nullptr ? title : "";
  Changed();
}

void WebDialogView::AppendWindowMenuItem(int commandId, const char* label) {
  std::lock_guard lock(mutex_);
  menuCommand_ = commandId;
  menuLabel_ = label != nullptr ? label : "";
  Changed();
}

void WebDialogView::SetFootnote(const std::string& text) {
  std::lock_guard lock(mutex_);
  footnote_ = text;
  Changed();
}

const char* WebDialogView::Snapshot() {
  std::lock_guard lock(mutex_);
  drawAsked_ = false;
  std::string& out = snapshot_;
  out.assign("{\"title\":");
  AppendJsonString(out, title_);
  out += ",\"ended\":";
  out += Json(ended_);
  out += ",\"texts\":{";
  bool first = true;
  for (const auto& [id, text] : texts_) {
    out += first ? "\"" : ",\"";
    out += std::to_string(id) + "\":";
    AppendJsonString(out, text);
    first = false;
  }
  out += "},\"enabled\":{";
  first = true;
  for (const auto& [id, on] : enabled_) {
    out += first ? "\"" : ",\"";
    out += std::to_string(id) + "\":" + Json(on);
    first = false;
  }
  out += "},\"lists\":{";
  first = true;
  for (const auto& [id, list] : lists_) {
    out += first ? "\"" : ",\"";
    out += std::to_string(id) + "\":{\"selection\":" + std::to_string(list.selection) + ",\"entries\":[";
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
      if (k > 0) out.push_back(',');
      AppendJsonString(out, list.entries[k]);
    }
    out += "]}";
    first = false;
  }
  out += "},\"progress\":[" + std::to_string(progressLow_) + "," + std::to_string(progressHigh_) + "," +
         std::to_string(progressPos_) + "]";
  out += ",\"menu\":{\"command\":" + std::to_string(menuCommand_) + ",\"label\":";
  AppendJsonString(out, menuLabel_);
  out += "},\"box\":{\"shown\":";
  out += Json(box_.shown);
  out += ",\"about\":";
  out += Json(box_.about);
  out += ",\"error\":";
  out += Json(box_.error);
  out += ",\"text\":";
  AppendJsonString(out, box_.text);
  out += ",\"caption\":";
  AppendJsonString(out, box_.caption);
  out += "},\"failed\":";
  out += Json(failed_);
  out += ",\"footnote\":";
  AppendJsonString(out, footnote_);
  out += ",\"steps\":[";
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    if (k > 0) out.push_back(',');
    out.push_back('[');
    AppendJsonString(out, steps_[k].first);
    char ms[32];
    std::snprintf(ms, sizeof ms, ",%.3f]", steps_[k].second);
    out += ms;
  }
  char ended[96];
  std::snprintf(ended, sizeof ended, "],\"runEndedMs\":%.3f,\"progressMovedMs\":%.3f}", runEndedMs_,
                progressMovedMs_);
  out += ended;
  return out.c_str();
}

}  // namespace kv

// The page's way in, on the main thread.
extern "C" {
EMSCRIPTEN_KEEPALIVE void kv_web_view_post(kv::WebDialogView* view, int kind, int id, int value) {
  view->Post(static_cast<kv::PageEventKind>(kind), id, value);
}
EMSCRIPTEN_KEEPALIVE const char* kv_web_view_snapshot(kv::WebDialogView* view) { return view->Snapshot(); }
}
