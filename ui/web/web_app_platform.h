// Start-up in the browser: the numbering of the page's copies (tabs) through
// Web Locks, the refusal of a twenty-first, and the dialog's modal run on the
// page, with the support file a failed run offers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/dialog/midi_services.h"
#include "ui/dialog/updator_app.h"
#include "ui/web/memory_transcript.h"

namespace kv {

class WebAppPlatform final : public AppPlatform {
 public:
  struct Setup {
    MidiServices services;
    std::shared_ptr<MemoryTranscript> transcript;
    // For the simulated pedal: its flash check, shown under the dialog after
    // each run. Empty for real ports.
    std::function<std::string()> flashCheck;
  };
  explicit WebAppPlatform(Setup setup) : setup_(std::move(setup)) {}

  void RegisterControls() override {}
  std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name) override;
  std::string ProgramFilePath() override { return "kv-updater"; }
  // Shown on the page, which then holds nothing else; returns at once, as
  // nothing follows it but the end.
  void ShowRefusal(const char* text, const char* caption) override;
  void RunDialog(int instanceNumber) override;

 private:
  std::string SupportFile(const std::string& title);

  Setup setup_;
};

}  // namespace kv
