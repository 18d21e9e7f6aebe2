// The start-up's platform part on Qt: the instance claim, the refusal box and
// the dialog's modal run. A QApplication must exist.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/dialog/instance_claim_linux.h"
#include "ui/dialog/midi_services.h"
#include "ui/dialog/updator_app.h"
#include "ui/qt/qt_updater_dialog.h"

namespace kv {

class QtAppPlatform final : public AppPlatform {
 public:
  // `backend` is asked once, when the dialog is created; the dialog does not
  // open when it gives no driver or no timer. The claims live in the places
  // of the account the program runs as.
  explicit QtAppPlatform(std::function<MidiServices()> backend,
                         std::chrono::milliseconds workerGrace = std::chrono::milliseconds(3000),
                         ClaimPlaces places = PlacesOfThisAccount());

  void RegisterControls() override;
  std::string ClaimProblem() override;
  std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name) override;
  std::string ProgramFilePath() override;
  void ShowRefusal(const char* text, const char* caption) override;
  void RunDialog(int instanceNumber) override;

 private:
  std::function<MidiServices()> backend_;
  std::chrono::milliseconds workerGrace_;
  ClaimPlaces places_;
};

}  // namespace kv
