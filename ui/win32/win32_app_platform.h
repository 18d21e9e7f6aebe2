// Start-up's platform part on Windows: the common controls, the named-mutex
// claim, the refusal box and the modal run of the updater window.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "ui/dialog/midi_services.h"
#include "ui/dialog/updator_app.h"

namespace kv::win32 {

class Win32AppPlatform final : public AppPlatform {
 public:
  // `services` is asked once, when the dialog is created; the dialog does not
  // open when it gives no driver or no timer.
  Win32AppPlatform(HINSTANCE instance, std::function<MidiServices()> services)
      : instance_(instance), services_(std::move(services)) {}

  void RegisterControls() override;
  std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name) override;
  std::string ProgramFilePath() override;
  void ShowRefusal(const char* text, const char* caption) override;
  void RunDialog(int instanceNumber) override;

 private:
  HINSTANCE instance_;
  std::function<MidiServices()> services_;
};

}  // namespace kv::win32
