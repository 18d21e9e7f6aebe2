// The whole dialog on Qt: window, view and hub over the loopback driver with
// a simulated pedal, as kv-updater runs it with KV_MIDI=sim. A run to the
// end, closing the dialog in each phase of a run, port names as written and
// the About item the hub adds.
#include "ui/qt/qt_updater_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "engine/message_texts.h"
#include "midi/drivers/loopback/driver.h"
#include "midi/drivers/thread_timer_service.h"
#include "sim/midi_backend.h"
#include "tests/qt/qt_test_support.h"
#include "ui/qt/qt_updater_dialog.h"

namespace kv {
namespace {

// "USB オーディオ デバイス" in code page 932 and in UTF-8.
const char kJapaneseCp932[] =
    "\x55\x53\x42\x20\x83\x49\x81\x5B\x83\x66\x83\x42\x83\x49\x20\x83\x66\x83\x6F\x83\x43\x83\x58";
const char kJapaneseUtf8[] =
    "\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83\x90"
    "\xE3\x82\xA4\xE3\x82\xB9";

// A worker that still runs when the window goes ends at its next wait; the
// hub is released soon after. Generous for sanitizer builds.
constexpr std::chrono::milliseconds kReleaseLimit{15000};

struct SimulatedServices {
  MidiServices services;
  std::shared_ptr<sim::SimulatedPedal> pedal;
};

SimulatedServices Simulated(const sim::Scenario& scenario = {}) {
  std::string error;
  sim::MidiBackend backend = sim::SimulatedBackend(scenario, error);
  EXPECT_NE(backend.driver, nullptr) << error;
  return {MidiServices{backend.driver, std::make_shared<midi::ThreadTimerService>()}, backend.pedal};
}

QString FieldText(UpdaterDialogWindow& window, int id) {
  return test::ControlOf<QLineEdit>(window, id)->text();
}

void PressEnterAndSpace(UpdaterDialogWindow& window) {
  test::PressKey(&window, Qt::Key_Return);
  test::PressKey(&window, Qt::Key_Enter, Qt::KeypadModifier);
  test::PressKey(&window, Qt::Key_Space);
  QCoreApplication::processEvents();
}

TEST(UpdaterDialogTest, RunOnTheSimulatedPedalCompletesAndLeavesExecuteDisabled) {
  SimulatedServices sim = Simulated();
  QtUpdaterDialog dialog(sim.services, 1);
  UpdaterDialogWindow& window = dialog.Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(window.windowTitle(), QString::fromLatin1(TitleText));
  // Both ports preselected by the pedal's name.
  EXPECT_EQ(window.List(control::kInList)->currentText(), QStringLiteral("TARVO KV Series"));
  EXPECT_EQ(window.List(control::kOutList)->currentText(), QStringLiteral("TARVO KV Series"));

  test::PressKey(&window, Qt::Key_Return);  // Execute: the default button, with the focus
  ASSERT_FALSE(window.Control(control::kExecute)->isEnabled());
  EXPECT_FALSE(window.Control(control::kRescan)->isEnabled());
  EXPECT_TRUE(window.Control(control::kExit)->isEnabled());
  // Keys during the run reach neither Exit nor a second Execute: the run
  // goes on, the dialog stays.
  PressEnterAndSpace(window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NE(QApplication::focusWidget(), window.Control(control::kExit));

  ASSERT_TRUE(test::WaitFor(
      [&] { return FieldText(window, control::kStatusField) == QStringLiteral("Version update completed."); },
      120000))
      << FieldText(window, control::kStatusField).toStdString();
  EXPECT_EQ(FieldText(window, control::kStepField), QStringLiteral("9/9"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(sim.pedal->Verify().ok) << sim.pedal->Verify().line;
  // Controls restored, then Execute disabled: the last two calls of the run.
  ASSERT_TRUE(test::WaitFor([&] {
    return window.Control(control::kRescan)->isEnabled() && !window.Control(control::kExecute)->isEnabled();
  }));
  EXPECT_TRUE(window.Control(control::kInList)->isEnabled());
  // And after it: Execute stays disabled, the dialog stays.
  PressEnterAndSpace(window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.Control(control::kExecute)->isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  QTest::mouseClick(window.Control(control::kRescan), Qt::LeftButton);
  EXPECT_TRUE(window.Control(control::kExecute)->isEnabled());

  QTest::mouseClick(window.Control(control::kExit), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
}

// After an error box the dialog is Ready again: Space presses nothing,
// Enter and keypad Enter are Execute and start the next run (whose box comes
// up again); only Escape ends the dialog.
TEST(UpdaterDialogTest, KeysAfterAnErrorBoxRunExecuteAgainAndNeverClose) {
  sim::Scenario refusing;
  refusing.updateModeStatus = 11;
  SimulatedServices sim = Simulated(refusing);
  QtUpdaterDialog dialog(sim.services, 1);
  UpdaterDialogWindow& window = dialog.Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QStringList boxTexts;
  const auto dismissNextBoxWith = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    test::WhenModalShows(&window, [&boxTexts, key, modifiers](QWidget* box) {
      boxTexts << qobject_cast<QMessageBox*>(box)->text();
      test::PressKey(box, key, modifiers);  // the box's OK button
    });
  };
  const auto ready = [&] { return window.Control(control::kExecute)->isEnabled(); };

  dismissNextBoxWith(Qt::Key_Return, {});
  test::PressKey(&window, Qt::Key_Return);
  ASSERT_FALSE(ready());
  ASSERT_TRUE(test::WaitFor([&] { return boxTexts.size() == 1 && ready(); }));

  test::PressKey(&window, Qt::Key_Space);
  EXPECT_TRUE(ready()) << "Space started a run";
  EXPECT_TRUE(window.isVisible());

  dismissNextBoxWith(Qt::Key_Enter, Qt::KeypadModifier);
  test::PressKey(&window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(ready());
  ASSERT_TRUE(test::WaitFor([&] { return boxTexts.size() == 2 && ready(); }));

  dismissNextBoxWith(Qt::Key_Return, {});
  test::PressKey(&window, Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([&] { return boxTexts.size() == 3 && ready(); }));
  EXPECT_TRUE(window.isVisible());
  for (const QString& text : boxTexts) {
    EXPECT_EQ(text, QStringLiteral("Please use the firmware update mode."));
  }

  test::PressKey(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
}

// Exit in each phase of a run: the worker ends at its wait without any box,
// the window is gone and the hub is released. A box that is up goes with
// the dialog.
TEST(UpdaterDialogTest, ClosingInEachPhaseEndsTheRunWithoutAnotherBox) {
  struct Phase {
    const char* name;
    sim::Scenario scenario;
    std::function<bool(UpdaterDialogWindow&)> reached;  // null: close once the error box is up
  };
  sim::Scenario silent;
  silent.silent = true;
  sim::Scenario refusing;
  refusing.updateModeStatus = 11;
  sim::Scenario slowErase;
  slowErase.replyDelayMs = 200;
  const Phase phases[] = {
      {"waiting for the identity reply", silent,
       [](UpdaterDialogWindow& w) { return FieldText(w, control::kStepField) == QStringLiteral("0/9"); }},
      {"erasing", slowErase,
       [](UpdaterDialogWindow& w) { return FieldText(w, control::kStepField) == QStringLiteral("1/9"); }},
      {"writing",
       {},
       [](UpdaterDialogWindow& w) {
         return FieldText(w, control::kStatusField).startsWith(QStringLiteral("Data transmit"));
       }},
      {"under the error box", refusing, nullptr},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    SimulatedServices sim = Simulated(phase.scenario);
    QtUpdaterDialog dialog(sim.services, 1);
    UpdaterDialogWindow& window = dialog.Window();
    window.show();
    QString boxText;
    if (!phase.reached) {
      test::WhenModalShows(&window, [&](QWidget* box) {
        boxText = qobject_cast<QMessageBox*>(box)->text();
        QTest::mouseClick(window.Control(control::kExit), Qt::LeftButton);  // blocked by the box
        window.close();                                                     // as the close box would
      });
    }
    QTest::mouseClick(window.Control(control::kExecute), Qt::LeftButton);
    if (phase.reached) {
      ASSERT_TRUE(test::WaitFor([&] { return phase.reached(window); }));
      QTest::mouseClick(window.Control(control::kExit), Qt::LeftButton);
    } else {
      ASSERT_TRUE(test::WaitFor([&] { return !window.isVisible(); }));
      EXPECT_EQ(boxText, QStringLiteral("Please use the firmware update mode."));
    }
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
  }
}

// Names are shown as the driver wrote them, UTF-8 or code page 932; the
// Japanese preferred name matches in UTF-8, the Linux drivers' encoding.
TEST(UpdaterDialogTest, PortNamesAreShownAsWrittenAndTheUtf8JapaneseNameIsPreselected) {
  struct Row {
    int instance;
    int selected;
    const char* title;
  } rows[] = {{1, 2, "TARVO KV-12 v2.00 Updater"}, {2, -1, "TARVO KV-12 v2.00 Updater (2)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.instance);
    const std::vector<std::string> names = {"M\xC3\xBCller Synth", kJapaneseCp932, kJapaneseUtf8};
    MidiServices services{std::make_shared<midi::LoopbackDriver>(names, names),
                          std::make_shared<midi::ThreadTimerService>()};
    QtUpdaterDialog dialog(services, row.instance);
    UpdaterDialogWindow& window = dialog.Window();
    EXPECT_EQ(window.windowTitle(), QString::fromLatin1(row.title));
    for (int id : {control::kInList, control::kOutList}) {
      QComboBox* list = window.List(id);
      ASSERT_EQ(list->count(), 3);
      EXPECT_EQ(list->itemText(0), QStringLiteral(u"Müller Synth"));
      EXPECT_EQ(list->itemText(1), QStringLiteral(u"USB オーディオ デバイス"));
      EXPECT_EQ(list->itemText(2), QStringLiteral(u"USB オーディオ デバイス"));
      EXPECT_EQ(list->currentIndex(), row.selected) << id;
    }
    EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
  }
}

TEST(UpdaterDialogTest, WindowMenuOpensTheAboutBoxWithTheUnnumberedTitle) {
  MidiServices services{
      std::make_shared<midi::LoopbackDriver>(std::vector<std::string>{}, std::vector<std::string>{}),
      std::make_shared<midi::ThreadTimerService>()};
  QtUpdaterDialog dialog(services, 3);
  UpdaterDialogWindow& window = dialog.Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("TARVO KV-12 v2.00 Updater (3)"));

  QAction* about = window.findChild<QAction*>(QStringLiteral("windowCommand16"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), QStringLiteral("About KV-14 Updater(&A)..."));
  EXPECT_TRUE(window.WindowMenu()->actions().contains(about));

  QString title;
  QString field;
  test::WhenModalShows(&window, [&](QWidget* box) {
    title = box->windowTitle();
    for (auto* edit : box->findChildren<QLineEdit*>()) {
      field = edit->text();
    }
    QTest::keyClick(box, Qt::Key_Return);  // OK
  });
  QTest::keyClick(&window, Qt::Key_F1);
  EXPECT_EQ(title, QStringLiteral("About KV-16 Updater"));
  EXPECT_EQ(field, QStringLiteral("TARVO KV-12 v2.00 Updater"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
}

}  // namespace
}  // namespace kv
