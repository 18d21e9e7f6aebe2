// The view's operations on the window, on the UI thread: lists that keep the
// raw device-name bytes, texts from code page 932, the 32-bit progress range,
// the window menu with its About item, the boxes, and the ways to close.
#include "ui/qt/qt_dialog_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "tests/qt/qt_test_support.h"
#include "ui/qt/device_text.h"

namespace kv {
namespace {

// "USB オーディオ デバイス" in code page 932.
const char kJapaneseName[] =
    "\x55\x53\x42\x20\x83\x49\x81\x5B\x83\x66\x83\x42\x83\x49\x20\x83\x66\x83\x6F\x83\x43\x83\x58";

// Counts of each callback handed to the window, in the order SetCommands takes them.
struct Recorded {
  int executes = 0;
  int rescans = 0;
  std::vector<unsigned> commands;
  int destroyed = 0;
};

class ViewTest : public testing::Test {
 protected:
  // window_ is declared before view_, so the window exists when the view is built over it.
  ViewTest() : view_(std::make_shared<QtDialogView>(&window_)) {
    // The four callbacks are, in order: Execute, Rescan, a menu command with its id, and the
    // window's end.
    window_.SetCommands(DialogCommands{[this] { ++recorded_.executes; }, [this] { ++recorded_.rescans; },
                                       [this](unsigned id) { recorded_.commands.push_back(id); },
                                       [this] { ++recorded_.destroyed; }});
  }

  UpdaterDialogWindow window_;
  std::shared_ptr<QtDialogView> view_;
  Recorded recorded_;
};

TEST_F(ViewTest, ListsKeepTheRawBytesInOrderAndSelectNothingByThemselves) {
  // Includes an empty name and two names out of alphabetical order, so dropped entries or sorting
  // would show.
  const std::vector<std::string> names = {"TARVO KV Series", kJapaneseName, "B device", "A device", ""};
  for (int id : {control::kInList, control::kOutList}) {
    SCOPED_TRACE(id);
    // Each list is cleared first, so the counts and indexes below start from zero.
    view_->ClearList(id);
    for (const std::string& name : names) {
      view_->AddListEntry(id, name.c_str());
    }
    ASSERT_EQ(view_->ListCount(id), static_cast<int>(names.size()));
    EXPECT_EQ(view_->ListSelection(id), -1);
    QComboBox* list = window_.List(id);
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      EXPECT_EQ(view_->ListEntry(id, i), names[static_cast<std::size_t>(i)]);
    }
    // Shown as text: ASCII unchanged, the Japanese name decoded, no sorting.
    EXPECT_EQ(list->itemText(0), QStringLiteral("TARVO KV Series"));
    EXPECT_EQ(list->itemText(1), QStringLiteral(u"USB オーディオ デバイス"));
    EXPECT_EQ(list->itemText(2), QStringLiteral("B device"));
    // An index past the end gives an empty string, not an error.
    EXPECT_EQ(view_->ListEntry(id, 99), "");

    view_->SelectListEntry(id, 1);
    EXPECT_EQ(view_->ListSelection(id), 1);
    EXPECT_EQ(list->currentText(), QStringLiteral(u"USB オーディオ デバイス"));

    // Clearing resets the selection to -1, and adding entries afterwards still selects none.
    view_->ClearList(id);
    EXPECT_EQ(view_->ListCount(id), 0);
    EXPECT_EQ(view_->ListSelection(id), -1);
    view_->AddListEntry(id, "again");
    EXPECT_EQ(view_->ListSelection(id), -1);
  }
}

// Names as the driver wrote them: valid UTF-8 as UTF-8, anything else as
// code page 932. Decoding UTF-8 as 932 first would garble most of it
// without an error ("Müller" as "Mﾃｼller").
TEST(DeviceTextTest, Utf8FirstThenCodePage932) {
  struct Row {
    const char* what;
    const char* bytes;
    QString shown;
  } rows[] = {
      {"ASCII", "TARVO KV Series", QStringLiteral("TARVO KV Series")},
      {"empty", "", QString()},
      {"Latin UTF-8", "M\xC3\xBCller Synth", QStringLiteral(u"Müller Synth")},
      {"micro sign", "\xC2\xB5KEY", QStringLiteral(u"µKEY")},
      {"trade mark sign", "Synth\xE2\x84\xA2", QStringLiteral(u"Synth™")},
      {"Japanese UTF-8",
       "\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83"
       "\x90"
       "\xE3\x82\xA4\xE3\x82\xB9",
       QStringLiteral(u"USB オーディオ デバイス")},
      {"Japanese code page 932", kJapaneseName, QStringLiteral(u"USB オーディオ デバイス")},
      {"half-width katakana in 932", "\xB6\xC5 MIDI", QStringLiteral(u"ｶﾅ MIDI")},
      {"overlong UTF-8 is not UTF-8", "\xC0\xAF", QStringLiteral(u"ﾀｯ")},
      {"cut-off UTF-8 falls back to 932", "M\xC3", QStringLiteral(u"Mﾃ")},
  };
  // On a mismatch the message prints what was actually decoded.
  for (const Row& row : rows) {
    EXPECT_EQ(FromCodePageText(row.bytes), row.shown)
        << row.what << ": " << FromCodePageText(row.bytes).toStdString();
  }
  // A null pointer gives the same empty QString as an empty string.
  EXPECT_EQ(FromCodePageText(nullptr), QString());
}

TEST_F(ViewTest, FieldsButtonsAndTitleShowTheirTexts) {
  view_->SetControlText(control::kStatusField, "Data transmit  2048 / 12288 ");
  view_->SetControlText(control::kStepField, "3/9");
  view_->SetTitle("TARVO KV-12 v2.00 Updater (3)");
  EXPECT_EQ(test::ControlOf<QLineEdit>(window_, control::kStatusField)->text(),
            QStringLiteral("Data transmit  2048 / 12288 "));
  EXPECT_EQ(test::ControlOf<QLineEdit>(window_, control::kStepField)->text(), QStringLiteral("3/9"));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("TARVO KV-12 v2.00 Updater (3)"));

  // Too long for the step field: it shows the beginning and scrolls.
  view_->SetControlText(control::kStepField, "a step text far longer than its field is wide");
  // The cursor at 0 keeps the beginning of the text in view.
  EXPECT_EQ(test::ControlOf<QLineEdit>(window_, control::kStepField)->cursorPosition(), 0);

  // Each control can be disabled and enabled again by id.
  for (int id : {control::kInList, control::kOutList, control::kExecute, control::kRescan}) {
    view_->EnableControl(id, false);
    EXPECT_FALSE(window_.Control(id)->isEnabled()) << id;
    view_->EnableControl(id, true);
    EXPECT_TRUE(window_.Control(id)->isEnabled()) << id;
  }
}

// Each row sets the range first and then the position. 2912256 is beyond 16 bits, so the bar must
// keep 32-bit values. The last two rows expect clamping: 14336 over a top of 12288 shows 12288,
// and -5 shows 0.
TEST_F(ViewTest, ProgressBarHoldsThePlansWidestRange) {
  auto* bar = test::ControlOf<QProgressBar>(window_, control::kProgressBar);
  struct Row {
    std::int32_t low, high, pos, shown;
  } rows[] = {
      {0, 100, 0, 0},           {0, 2912256, 2048, 2048}, {0, 2912256, 2912256, 2912256},
      {0, 12288, 14336, 12288},  // beyond the range: clamped, as a native bar does
      {0, 12288, -5, 0},
  };
  for (const Row& row : rows) {
    view_->SetProgressRange(row.low, row.high);
    view_->SetProgressPos(row.pos);
    EXPECT_EQ(bar->minimum(), row.low);
    EXPECT_EQ(bar->maximum(), row.high);
    EXPECT_EQ(bar->value(), row.shown) << row.pos;
  }
}

TEST_F(ViewTest, IconsComeInThreeSizes) {
  view_->SetIcons();
  const QList<QSize> sizes = window_.windowIcon().availableSizes();
  for (int side : {48, 32, 16}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
  }
}

// The window menu must exist before an item is appended to it.
TEST_F(ViewTest, WindowMenuItemAndF1SendTheAboutCommand) {
  ASSERT_TRUE(view_->HasWindowMenu());
  view_->AppendWindowMenuItem(kAboutCommandId, "About KV-14 Updater(&A)...");

  const QList<QAction*> actions = window_.WindowMenu()->actions();
  // At least the separator and the new item, which comes last.
  ASSERT_GE(actions.size(), 2);
  QAction* item = actions.back();
  EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
  EXPECT_EQ(item->text(), QStringLiteral("About KV-14 Updater(&A)..."));  // & marks A as the access key
  item->trigger();
  // Triggering the item passes its command id to the command callback exactly once.
  EXPECT_EQ(recorded_.commands, std::vector<unsigned>{16});

  // Key events only reach an active window, so F1 is pressed after activation.
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  QTest::keyClick(&window_, Qt::Key_F1);
  EXPECT_EQ(recorded_.commands, (std::vector<unsigned>{16, 16}));
  window_.reject();
}

// A click and Return each run Execute, so executes ends at 2, and the Rescan click gives one
// rescan.
TEST_F(ViewTest, ButtonsSendTheirCommands) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  QTest::mouseClick(window_.Control(control::kExecute), Qt::LeftButton);
  QTest::keyClick(&window_, Qt::Key_Return);  // Execute is the default button
  QTest::mouseClick(window_.Control(control::kRescan), Qt::LeftButton);
  EXPECT_EQ(recorded_.executes, 2);
  EXPECT_EQ(recorded_.rescans, 1);
  EXPECT_TRUE(window_.isVisible());  // Execute never closes the dialog
  EXPECT_EQ(recorded_.destroyed, 0);
  window_.reject();
}

// Keys as a native dialog takes them: Enter and keypad Enter are command 1
// wherever the focus is and never close the dialog; Space presses only the
// focused button; a control disabled under the focus leaves it with the
// dialog, so no key lands on Exit by surprise.
TEST(ViewKeysTest, EnterIsCommandOneAndSpacePressesOnlyTheFocusedButton) {
  constexpr auto kKeypad = Qt::KeypadModifier;
  struct Row {
    const char* what;
    int focus;
    bool disableExecute;  // after the focus is placed, as an accepted Execute does
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int executes;
    int rescans;
    bool closes;
  } rows[] = {
      {"Return on Execute", control::kExecute, false, Qt::Key_Return, {}, 1, 0, false},
      {"keypad Enter on Execute", control::kExecute, false, Qt::Key_Enter, kKeypad, 1, 0, false},
      {"Space on Execute", control::kExecute, false, Qt::Key_Space, {}, 1, 0, false},
      {"Return on Exit", control::kExit, false, Qt::Key_Return, {}, 1, 0, false},
      {"keypad Enter on Exit", control::kExit, false, Qt::Key_Enter, kKeypad, 1, 0, false},
      {"Return on a port list", control::kOutList, false, Qt::Key_Return, {}, 1, 0, false},
      {"Return on the status field", control::kStatusField, false, Qt::Key_Return, {}, 1, 0, false},
      {"Return on Rescan Device", control::kRescan, false, Qt::Key_Return, {}, 0, 1, false},
      {"Space on Rescan Device", control::kRescan, false, Qt::Key_Space, {}, 0, 1, false},
      {"Return, Execute disabled under the focus", control::kExecute, true, Qt::Key_Return, {}, 0, 0, false},
      {"keypad Enter, Execute disabled under the focus", control::kExecute, true, Qt::Key_Enter, kKeypad, 0,
       0, false},
      {"Space, Execute disabled under the focus", control::kExecute, true, Qt::Key_Space, {}, 0, 0, false},
      {"Return on Exit, Execute disabled", control::kExit, true, Qt::Key_Return, {}, 0, 0, false},
      {"Space on Exit", control::kExit, false, Qt::Key_Space, {}, 0, 0, true},
      {"Escape, Execute disabled under the focus", control::kExecute, true, Qt::Key_Escape, {}, 0, 0, true},
  };
  // Each row gets a fresh window and counters, so nothing carries over from one key to the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorded recorded;
    UpdaterDialogWindow window;
    window.SetCommands(DialogCommands{
        [&] { ++recorded.executes; }, [&] { ++recorded.rescans; }, {}, [&] { ++recorded.destroyed; }});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Control(row.focus)->setFocus(Qt::TabFocusReason);
    if (row.disableExecute) {
      // Disabling the focused Execute must leave the focus on the window itself, not pass it on to
      // a button.
      window.SetControlEnabled(control::kExecute, false);
      if (row.focus == control::kExecute) {
        EXPECT_EQ(QApplication::focusWidget(), &window);
      }
    }
    test::PressKey(&window, row.key, row.modifiers);
    EXPECT_EQ(recorded.executes, row.executes);
    EXPECT_EQ(recorded.rescans, row.rescans);
    // The Space on Exit and Escape rows expect closing, which also reports the window's end once.
    EXPECT_EQ(!window.isVisible(), row.closes);
    EXPECT_EQ(recorded.destroyed, row.closes ? 1 : 0);
  }
}

TEST_F(ViewTest, MessageBoxesAreModalOverTheDialogWithOneOkButton) {
  struct Row {
    BoxIcon icon;
    QMessageBox::Icon shown;
  } rows[] = {{BoxIcon::kError, QMessageBox::Critical}, {BoxIcon::kWarning, QMessageBox::Warning}};
  window_.show();
  for (const Row& row : rows) {
    bool checked = false;
    // Queued before the blocking call, so the checks run inside the box's own event loop and then
    // dismiss it with OK.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(test::WaitForModal());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), row.shown);
      EXPECT_EQ(box->text(), QStringLiteral("Can't open MIDI Out device."));
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
      EXPECT_EQ(box->parentWidget(), &window_);
      ASSERT_EQ(box->buttons().size(), 1);
      EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
      checked = true;
      box->button(QMessageBox::Ok)->click();
    });
    view_->ShowMessageBox("Can't open MIDI Out device.", "Error", row.icon);
    // True only if the queued checks ran before ShowMessageBox returned.
    EXPECT_TRUE(checked);
  }
  // Dismissed boxes are gone, not hidden.
  EXPECT_TRUE(window_.findChildren<QMessageBox*>().isEmpty());
  window_.reject();
}

TEST_F(ViewTest, AboutBoxShowsTheTitleTextItIsGiven) {
  window_.show();
  bool checked = false;
  // As with the boxes, queued before ShowAboutBox blocks.
  QTimer::singleShot(0, [&] {
    QWidget* about = test::WaitForModal();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About KV-16 Updater"));
    EXPECT_EQ(about->parentWidget(), &window_);
    QLineEdit* field = nullptr;
    for (auto* edit : about->findChildren<QLineEdit*>()) {
      if (edit->property(kControlIdProperty).toInt() == 1003) field = edit;
    }
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("TARVO KV-12 v2.00 Updater"));
    checked = true;
    // Escape dismisses the About box, and the dialog under it stays open.
    QTest::keyClick(about, Qt::Key_Escape);
  });
  view_->ShowAboutBox("TARVO KV-12 v2.00 Updater");
  EXPECT_TRUE(checked);
  EXPECT_TRUE(window_.isVisible());
  window_.reject();
}

// Every way out ends the dialog and reports the window's end exactly once;
// from then on the window takes no more calls.
TEST(ViewClosingTest, ExitEscapeCloseBoxAndMenuCloseEachEndTheWindowOnce) {
  // "deleted" does nothing, so the window ends only by the reset below.
  const std::vector<std::pair<const char*, std::function<void(UpdaterDialogWindow&)>>> ways = {
      {"Exit", [](UpdaterDialogWindow& w) { QTest::mouseClick(w.Control(control::kExit), Qt::LeftButton); }},
      {"Escape", [](UpdaterDialogWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"close box", [](UpdaterDialogWindow& w) { w.close(); }},
      {"menu Close", [](UpdaterDialogWindow& w) { w.WindowMenu()->actions().front()->trigger(); }},
      {"deleted", [](UpdaterDialogWindow&) {}},
  };
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    int destroyed = 0;
    // -2 is neither Accepted nor Rejected, so a finished signal that never came shows here.
    int result = -2;
    auto window = std::make_unique<UpdaterDialogWindow>();
    auto view = std::make_shared<QtDialogView>(window.get());
    window->SetCommands(DialogCommands{{}, {}, {}, [&] { ++destroyed; }});
    // Records the result code that finished carries.
    QObject::connect(window.get(), &QDialog::finished, [&](int r) { result = r; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    close(*window);
    // For the four real ways, the window hides, ends as rejected and reports its end before being
    // deleted.
    if (std::string(name) != "deleted") {
      EXPECT_TRUE(test::WaitFor([&] { return !window->isVisible(); }));
      EXPECT_EQ(result, QDialog::Rejected);
      EXPECT_EQ(destroyed, 1);
      // Once the window has ended, RunOnUiThread refuses work and returns false.
      EXPECT_FALSE(view->RunOnUiThread([] {}));
    }
    window.reset();
    // For "deleted", destruction alone reports the end. For the other ways it is not reported a
    // second time.
    EXPECT_EQ(destroyed, 1);
    // The view outlives the window harmlessly.
    bool ran = false;
    // After the window is gone, the view runs nothing, ignores texts and reports no selection.
    EXPECT_FALSE(view->RunOnUiThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
    view->SetControlText(control::kStatusField, "ignored");
    EXPECT_EQ(view->ListSelection(control::kInList), -1);
  }
}

}  // namespace
}  // namespace kv
