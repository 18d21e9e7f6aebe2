// The view's link to the page in the browser, and the page's way in.
#include <emscripten.h>

#include "ui/web/page_link.h"
#include "ui/web/web_dialog_view.h"

namespace kv {

namespace {

class BrowserPageLink final : public PageLink {
 public:
  void Attach(WebDialogView& view) override {
    MAIN_THREAD_EM_ASM({ Module.kvPage.attach($0); }, &view);
  }
  void Detach(WebDialogView& view) override {
    MAIN_THREAD_EM_ASM({ Module.kvPage.detach($0); }, &view);
  }
  void ShowClosed(WebDialogView& view) override {
    MAIN_THREAD_EM_ASM({ Module.kvPage.close($0); }, &view);
  }
  void AskDraw(WebDialogView& view) override {
    MAIN_THREAD_ASYNC_EM_ASM({ Module.kvPage.draw($0); }, &view);
  }
};

}  // namespace

std::unique_ptr<PageLink> CreatePageLink() { return std::make_unique<BrowserPageLink>(); }

}  // namespace kv

// The page's way in, on the main thread.
extern "C" {
EMSCRIPTEN_KEEPALIVE void kv_web_view_post(kv::WebDialogView* view, int kind, int id, int value) {
  view->Post(kv::PageEvent{static_cast<kv::PageEventKind>(kind), id, value});
}
EMSCRIPTEN_KEEPALIVE const char* kv_web_view_snapshot(kv::WebDialogView* view) { return view->Snapshot(); }
}
