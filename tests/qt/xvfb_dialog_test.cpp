// The dialog on a real X server (Xvfb, xcb platform) as kv-updater builds it
// with KV_MIDI=sim: a run to "Version update completed." started with the
// Enter key, and screenshots of the result, of port names in code page 932
// and of the boxes, for a person to look at. The screenshots go to
// KV_SCREENSHOT_DIR (the build tree's screenshots/ under ctest).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/drivers/loopback/driver.h"
#include "midi/drivers/thread_timer_service.h"
#include "tests/qt/qt_test_support.h"
#include "ui/qt/qt_updater_dialog.h"
#include "wiring/midi_choice.h"

namespace kv {
namespace {

constexpr std::chrono::milliseconds kReleaseLimit{15000};

// The whole screen: with no window manager there is no title bar, only the
// dialog's client area where Qt has placed it.
void SaveScreenshot(const char* name) {
  const char* dir = std::getenv("KV_SCREENSHOT_DIR");
  const QString path =
      QDir(QString::fromLocal8Bit(dir != nullptr ? dir : ".")).filePath(QString::fromLatin1(name));
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(path, "PNG")) << path.toStdString();
  std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
}

QString FieldText(UpdaterDialogWindow& window, int id) {
  return test::ControlOf<QLineEdit>(window, id)->text();
}

TEST(XvfbDialogTest, RunStartedWithEnterCompletesOnTheSimulatedPedal) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  setenv("KV_MIDI", "sim", 1);
  MidiChoice choice = ChooseMidi();
  ASSERT_EQ(choice.flashChecks.size(), 1u);
  QtUpdaterDialog dialog(MidiServices{choice.driver, std::make_shared<midi::ThreadTimerService>()}, 1);
  UpdaterDialogWindow& window = dialog.Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(QApplication::focusWidget(), window.Control(control::kExecute));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor(
      [&] { return FieldText(window, control::kStatusField) == QStringLiteral("Version update completed."); },
      120000))
      << FieldText(window, control::kStatusField).toStdString();
  ASSERT_TRUE(test::WaitFor([&] {
    return window.Control(control::kRescan)->isEnabled() && !window.Control(control::kExecute)->isEnabled();
  }));
  EXPECT_EQ(FieldText(window, control::kStepField), QStringLiteral("9/9"));
  const FlashCheckResult flash = choice.flashChecks.front()();
  EXPECT_TRUE(flash.ok) << flash.line;
  QTest::qWait(50);  // let the last repaint reach the server
  SaveScreenshot("kv-updater-completed.png");

  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
}

TEST(XvfbDialogTest, JapanesePortNamesAndTheBoxes) {
  // As the Linux drivers name devices: in UTF-8 ("USB オーディオ デバイス",
  // "Müller Synth µKEY™").
  const char japanese[] =
      "\x55\x53\x42\x20\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xAA\x20\xE3\x83\x87\xE3\x83"
      "\x90"
      "\xE3\x82\xA4\xE3\x82\xB9";
  const std::vector<std::string> names = {"M\xC3\xBCller Synth \xC2\xB5KEY\xE2\x84\xA2", "TARVO KV Series",
                                          japanese};
  // Nothing answers behind these devices: Execute fails to open no port,
  // which gives the error box, and the About box comes from F1.
  QtUpdaterDialog dialog(
      MidiServices{std::make_shared<midi::LoopbackDriver>(names, std::vector<std::string>{}),
                   std::make_shared<midi::ThreadTimerService>()},
      1);
  UpdaterDialogWindow& window = dialog.Window();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QComboBox* out = window.List(control::kOutList);
  EXPECT_EQ(out->currentText(), QStringLiteral(u"USB オーディオ デバイス"));  // the last match wins
  out->showPopup();
  QTest::qWait(100);
  SaveScreenshot("kv-updater-japanese-ports.png");
  out->hidePopup();

  // The MIDI IN list is empty: Execute reports the input port.
  QString errorText;
  test::WhenModalShows(&window, [&](QWidget* box) {
    errorText = qobject_cast<QMessageBox*>(box)->text();
    QTest::qWait(100);
    SaveScreenshot("kv-updater-error-box.png");
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::mouseClick(window.Control(control::kExecute), Qt::LeftButton);
  EXPECT_EQ(errorText, QStringLiteral("Can't open MIDI In device."));
  // With no window manager nobody hands the focus back after the box.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QString aboutTitle;
  test::WhenModalShows(&window, [&](QWidget* box) {
    aboutTitle = box->windowTitle();
    QTest::qWait(100);
    SaveScreenshot("kv-updater-about-box.png");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  QTest::keyClick(&window, Qt::Key_F1);
  EXPECT_EQ(aboutTitle, QStringLiteral("About KV-16 Updater"));

  window.close();
  EXPECT_TRUE(dialog.ReleaseHub(kReleaseLimit));
}

}  // namespace
}  // namespace kv
