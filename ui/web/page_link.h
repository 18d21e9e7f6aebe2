// How the view reaches the page, whose main thread draws it: the one place
// where the view meets the browser. The page identifies a view by its
// address and reads it through its Snapshot.
#pragma once

#include <memory>

namespace kv {

class WebDialogView;

class PageLink {
 public:
  virtual ~PageLink() = default;
  // Each returns once the page's main thread has run it.
  virtual void Attach(WebDialogView& view) = 0;      // the page draws `view` from now on
  virtual void Detach(WebDialogView& view) = 0;      // the page no longer reads `view`
  virtual void ShowClosed(WebDialogView& view) = 0;  // drawn as closed, now; the page sends it nothing more
  // Returns at once: the page reads `view` soon. Called under the view's lock.
  virtual void AskDraw(WebDialogView& view) = 0;
};

// The page of this program, in the browser.
std::unique_ptr<PageLink> CreatePageLink();

}  // namespace kv
