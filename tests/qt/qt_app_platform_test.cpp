// Start-up on Qt: the refusal box when all twenty numbers are taken, and the
// modal dialog of the first free number, which returns when it closes.
#include "ui/qt/qt_app_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/loopback/driver.h"
#include "midi/drivers/thread_timer_service.h"
#include "tests/qt/qt_test_support.h"
#include "ui/dialog/instance_claim.h"
#include "ui/dialog/instance_claim_linux.h"
#include "ui/qt/qt_app_platform.h"

namespace kv {
namespace {

// The claims live in a private runtime directory of the test's own, apart
// from any copy running elsewhere.
class AppPlatformTest : public testing::Test {
 protected:
  // mkdtemp rewrites the X's of the pattern in place, so after the call the array holds the path
  // of the new directory. The claim places are then the effective user id and that directory.
  void SetUp() override {
    char pattern[] = "/tmp/kv-qt-app-XXXXXX";
    // A fatal failure here stops the test body from running, so no test runs with an unset
    // directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    places_ = ClaimPlaces{geteuid(), dir_, ""};
  }
  void TearDown() override {
    // The claims are dropped before their directory is removed, so whatever each one holds in dir_
    // is let go while it still exists.
    held_.clear();
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing; a failed clean-up is ignored.
    std::filesystem::remove_all(dir_, ignored);
  }

  // Takes the claim on the given number through the test's own places and keeps it in held_ until
  // TearDown. A null claim means the number could not be taken, and the failure names the number.
  void Hold(int number) {
    held_.push_back(ClaimInstanceNameAt(places_, InstanceName(number)));
    ASSERT_NE(held_.back(), nullptr) << number;
  }

  // Each platform's factory counts its calls in dialogsCreated_. A test can then tell whether
  // start-up went as far as building a dialog's MIDI services, here a loopback driver with no
  // ports and a thread timer.
  QtAppPlatform Platform() {
    return QtAppPlatform(
        [this] {
          ++dialogsCreated_;
          return MidiServices{
              std::make_shared<midi::LoopbackDriver>(std::vector<std::string>{}, std::vector<std::string>{}),
              std::make_shared<midi::ThreadTimerService>()};
        },
        std::chrono::milliseconds(3000), places_);
  }

  std::string dir_;
  ClaimPlaces places_;
  std::vector<std::unique_ptr<InstanceClaim>> held_;
  int dialogsCreated_ = 0;
  QObject context_;
};

// All of numbers 1 to 20 are held before start-up, so no number is free.
TEST_F(AppPlatformTest, TwentyCopiesRunningGiveTheRefusalAndNoDialog) {
  for (int n = 1; n <= 20; ++n) {
    Hold(n);
  }
  QtAppPlatform platform = Platform();
  CTx3UpdatorApp app(platform);
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool shown = false;
  QWidget* owner = nullptr;
  // The callback reads the box and then clicks OK, which lets the modal box return and
  // InitInstance finish.
  test::WhenModalShows(&context_, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    caption = box->windowTitle();
    icon = box->icon();
    owner = box->parentWidget();
    shown = true;
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_FALSE(app.InitInstance());
  ASSERT_TRUE(shown);
  EXPECT_EQ(text, QStringLiteral("It is forbidden to launch more than 20 instance of this application."));
  EXPECT_EQ(caption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(dialogsCreated_, 0);
  EXPECT_EQ(app.GetInstanceNumber(), 0);
}

// No private place for the claims: a box that says so, in place of the
// refusal, and no dialog.
TEST_F(AppPlatformTest, NoPlaceForTheClaimsShowsWhyAndNoDialog) {
  // A directory that was never made, so no claim can be taken under it.
  places_ = ClaimPlaces{geteuid(), dir_ + "/missing", ""};
  QtAppPlatform platform = Platform();
  CTx3UpdatorApp app(platform);
  QString text;
  test::WhenModalShows(&context_, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(text.startsWith(QStringLiteral("This copy cannot be numbered"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(dir_ + "/missing"))) << text.toStdString();
  EXPECT_EQ(dialogsCreated_, 0);
  EXPECT_EQ(app.GetInstanceNumber(), 0);
}

// Numbers 1 and 2 are held, so 3 is the first free one. Its dialog's title carries "(3)", and
// Escape closes it, after which InitInstance returns false.
TEST_F(AppPlatformTest, FirstFreeNumberRunsItsDialogUntilEscape) {
  Hold(1);
  Hold(2);
  QtAppPlatform platform = Platform();
  CTx3UpdatorApp app(platform);
  QString title;
  test::WhenModalShows(&context_, [&](QWidget* modal) {
    title = modal->windowTitle();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.GetInstanceNumber(), 3);
  EXPECT_EQ(title, QStringLiteral("TARVO KV-12 v2.00 Updater (3)"));
  EXPECT_EQ(dialogsCreated_, 1);
  // The dialog is gone once InitInstance returns, so no modal widget is left.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kv
