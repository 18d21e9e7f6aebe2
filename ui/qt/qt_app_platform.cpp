#include "ui/qt/qt_app_platform.h"

#include <unistd.h>

#include <QCoreApplication>
#include <utility>

#include "ui/qt/device_text.h"
#include "ui/qt/message_box.h"

namespace kv {

QtAppPlatform::QtAppPlatform(std::function<MidiServices()> backend, std::chrono::milliseconds workerGrace,
                             ClaimPlaces places)
    : backend_(std::move(backend)), workerGrace_(workerGrace), places_(std::move(places)) {}

// Qt's widgets need no registration once the QApplication exists.
void QtAppPlatform::RegisterControls() {}

std::string QtAppPlatform::ClaimProblem() {
  std::string problem;
  const int dir = OpenClaimDirectory(places_, problem);
  if (dir >= 0) {
    ::close(dir);
  }
  return problem;
}

std::unique_ptr<InstanceClaim> QtAppPlatform::ClaimInstance(const std::string& name) {
  return ClaimInstanceNameAt(places_, name);
}

std::string QtAppPlatform::ProgramFilePath() { return QCoreApplication::applicationFilePath().toStdString(); }

void QtAppPlatform::ShowRefusal(const char* text, const char* caption) {
  ShowModalBox(nullptr, FromCodePageText(text), FromCodePageText(caption), BoxIcon::kWarning);
}

void QtAppPlatform::RunDialog(int instanceNumber) {
  MidiServices services = backend_();
  if (!services.driver || !services.timerService) {
    return;  // made only when no memory was left
  }
  QtUpdaterDialog dialog(std::move(services), instanceNumber);
  dialog.Exec();
  // A worker that was running when the window went ends at its next wait;
  // the program ends after that moment, or after the grace, never joining it.
  dialog.ReleaseHub(workerGrace_);
}

}  // namespace kv
