// The page's view without the browser: the turn that decides which thread
// runs the dialog's code, its queue and its snapshot, with the page's main
// thread stood in for by the test. Run under ThreadSanitizer in the tsan
// preset: a field read outside the turn's rule is a reported race.
#include "ui/web/web_dialog_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/web/page_link.h"

namespace kv {
namespace {

// What the page was asked, and the state it showed when the dialog closed.
struct PageRecord {
  bool attached = false;
  std::string closedSnapshot;
  std::atomic<int> drawsAsked{0};
};

// The page's main thread, stood in for; it records into a record the test keeps.
class FakePage final : public PageLink {
 public:
  explicit FakePage(PageRecord& record) : record_(record) {}
  void Attach(WebDialogView&) override { record_.attached = true; }
  void Detach(WebDialogView&) override { record_.attached = false; }
  // The page reads the snapshot here, as the browser's does: the view must
  // not hold its lock when it asks.
  void ShowClosed(WebDialogView& view) override { record_.closedSnapshot = view.Snapshot(); }
  void AskDraw(WebDialogView&) override { record_.drawsAsked.fetch_add(1); }

 private:
  PageRecord& record_;
};

// Whether two threads were ever inside the dialog's code at once. One thread
// may be inside twice: a message box's loop runs what comes within the call
// or handler that showed it.
class OneAtATime {
 public:
  class Inside {
   public:
    explicit Inside(OneAtATime& owner) : owner_(owner), entered_(owner.running_.try_lock()) {
      if (!entered_) owner_.overlapped_.store(true);
    }
    ~Inside() {
      if (entered_) owner_.running_.unlock();
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    OneAtATime& owner_;
    const bool entered_;
  };
  bool Overlapped() const { return overlapped_.load(); }

 private:
  std::recursive_mutex running_;
  std::atomic<bool> overlapped_{false};
};

struct ViewUnderTest {
  PageRecord page;
  std::shared_ptr<WebDialogView> view = std::make_shared<WebDialogView>(std::make_unique<FakePage>(page));
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(WebDialogView, OneThreadRunsTheDialogsCodeWhileWorkersReportAndThePageClicksAndReads) {
  ViewUnderTest under;
  WebDialogView& view = *under.view;
  OneAtATime guard;
  std::atomic<int> executes{0};
  int turnsEnded = 0;  // the dialog's code alone touches it
  WebDialogView::Handlers handlers;
  handlers.command = [&](int id) {
    OneAtATime::Inside inside(guard);
    if (id == control::kExecute) ++executes;
    if (id == control::kExit) view.EndDialog();
  };
  handlers.afterEach = [&] {
    OneAtATime::Inside inside(guard);
    ++turnsEnded;
  };
  std::thread dialog([&] { view.RunModal(handlers); });
  view.Post(PageEvent{PageEventKind::kCommand, control::kExecute, 0});
  while (executes.load() == 0) std::this_thread::yield();

  // Two update workers report; one of their calls shows a box that the page
  // dismisses, and whatever comes meanwhile runs in the box's loop.
  constexpr int kCalls = 400;
  std::atomic<int> refused{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      for (int k = 0; k < kCalls; ++k) {
        const bool ran = view.RunOnUiThread([&] {
          OneAtATime::Inside inside(guard);
          view.SetProgressPos(k);
          view.SetControlText(control::kStatusField, "Writing");
          if (w == 0 && k == kCalls / 2)
            view.ShowMessageBox("Transfer error occurred.", "Error", BoxIcon::kError);
        });
        if (!ran) refused.fetch_add(1);
      }
    });
  }
  // The page's main thread: clicks and choices, and a drawing of the whole
  // state whenever it likes; it dismisses the box when it sees it.
  bool boxSeen = false;
  for (int k = 0; k < 2000 && !boxSeen; ++k) {
    view.Post(PageEvent{PageEventKind::kCommand, control::kExecute, 0});
    view.Post(PageEvent{PageEventKind::kSelect, control::kInList, 0});
    boxSeen = Contains(view.Snapshot(), "\"box\":{\"shown\":true");
    std::this_thread::yield();
  }
  for (;;) {  // bounded by the test's time-out: the box must show
    if (Contains(view.Snapshot(), "\"box\":{\"shown\":true")) break;
    std::this_thread::yield();
  }
  view.Post(PageEvent{PageEventKind::kBoxDismissed, 0, 0});
  for (std::thread& worker : workers) worker.join();
  view.Post(PageEvent{PageEventKind::kCommand, control::kExit, 0});
  dialog.join();

  EXPECT_FALSE(guard.Overlapped());
  EXPECT_EQ(refused.load(), 0) << "every report came before Exit";
  EXPECT_GT(turnsEnded, executes.load()) << "a step after every turn, the workers' own turns too";
  EXPECT_TRUE(Contains(under.page.closedSnapshot, "\"ended\":true"));
  EXPECT_FALSE(Contains(under.page.closedSnapshot, "\"box\":{\"shown\":true"));
  EXPECT_GT(under.page.drawsAsked.load(), 0);
}

TEST(WebDialogView, ExitShowsTheClosedStateAndLetsEveryLaterOrWaitingCallGoUnrun) {
  ViewUnderTest under;
  WebDialogView& view = *under.view;
  std::atomic<bool> handling{false};
  std::atomic<bool> workerAsking{false};
  WebDialogView::Handlers handlers;
  handlers.command = [&](int) {
    handling.store(true);
    // A run under way, and a report waiting for the turn (or refused, if it
    // comes after the end) while Exit is handled.
    view.EnableControl(control::kInList, false);
    while (!workerAsking.load()) std::this_thread::yield();
    view.EndDialog();
  };
  std::thread dialog([&] { view.RunModal(handlers); });
  view.Post(PageEvent{PageEventKind::kCommand, control::kExit, 0});
  while (!handling.load()) std::this_thread::yield();
  bool reportRan = false;
  bool reportAccepted = true;
  std::thread worker([&] {
    workerAsking.store(true);
    reportAccepted = view.RunOnUiThread([&] { reportRan = true; });
  });
  worker.join();
  dialog.join();

  EXPECT_FALSE(reportAccepted);
  EXPECT_FALSE(reportRan);
  EXPECT_FALSE(view.RunOnUiThread([] {}));
  view.Post(PageEvent{PageEventKind::kCommand, control::kExecute, 0});  // dropped, nobody to take it
  const std::string& closed = under.page.closedSnapshot;
  EXPECT_TRUE(Contains(closed, "\"ended\":true")) << closed;
  EXPECT_TRUE(Contains(closed, "\"running\":false")) << "a closed page asks nothing before it is left";
  under.view.reset();
  EXPECT_FALSE(under.page.attached);
}

TEST(WebDialogView, AnErrorOverTheAboutBoxGivesItBackWhenDismissed) {
  ViewUnderTest under;
  WebDialogView& view = *under.view;
  WebDialogView::Handlers handlers;
  handlers.command = [&](int id) {
    if (id == control::kExecute) view.ShowAboutBox("KV-12 Updater");
    if (id == control::kExit) view.EndDialog();
  };
  const auto waitForBox = [&](const std::string& part) {
    for (;;) {  // bounded by the test's time-out
      const std::string shown = view.Snapshot();
      if (Contains(shown, part)) return;
      std::this_thread::yield();
    }
  };
  std::thread dialog([&] { view.RunModal(handlers); });
  view.Post(PageEvent{PageEventKind::kCommand, control::kExecute, 0});
  waitForBox("\"box\":{\"shown\":true,\"about\":true");
  std::atomic<bool> errorDismissed{false};
  std::thread worker([&] {
    view.RunOnUiThread(
        [&] { view.ShowMessageBox("Transfer error occurred.", "KV-12 Updater", BoxIcon::kError); });
    errorDismissed.store(true);
  });
  waitForBox("\"box\":{\"shown\":true,\"about\":false,\"error\":true");
  view.Post(PageEvent{PageEventKind::kBoxDismissed, 0, 0});
  worker.join();
  EXPECT_TRUE(errorDismissed.load());
  waitForBox("\"box\":{\"shown\":true,\"about\":true,\"error\":false,\"text\":\"KV-12 Updater\"");
  view.Post(PageEvent{PageEventKind::kBoxDismissed, 0, 0});
  waitForBox("\"box\":{\"shown\":false");
  view.Post(PageEvent{PageEventKind::kCommand, control::kExit, 0});
  dialog.join();
}

TEST(WebDialogView, SnapshotIsTheWholeStateAsJson) {
  ViewUnderTest under;
  WebDialogView& view = *under.view;
  EXPECT_TRUE(under.page.attached);
  view.SetTitle("KV \"12\"\\\x01");
  view.AddListEntry(control::kInList, "TARVO KV Series");
  view.SelectListEntry(control::kInList, 0);
  view.SetControlText(control::kStatusField, "Ready");
  view.EnableControl(control::kInList, false);
  EXPECT_EQ(std::string(view.Snapshot()),
            "{\"title\":\"KV \\\"12\\\"\\\\\\u0001\",\"ended\":false,"
            "\"texts\":{\"1003\":\"Ready\"},"
            "\"enabled\":{\"1\":true,\"2\":true,\"1000\":false,\"1001\":true,\"1004\":true},"
            "\"lists\":{\"1000\":{\"selection\":0,\"entries\":[\"TARVO KV Series\"]},"
            "\"1001\":{\"selection\":-1,\"entries\":[]}},\"progress\":[0,100,0],"
            "\"menu\":{\"command\":0,\"label\":\"\"},"
            "\"box\":{\"shown\":false,\"about\":false,\"error\":false,\"text\":\"\",\"caption\":\"\"},"
            "\"running\":true,\"failed\":false,\"footnote\":\"\","
            "\"steps\":[],\"runEndedMs\":-1.000,\"progressMovedMs\":-1.000}");
}

}  // namespace
}  // namespace kv
