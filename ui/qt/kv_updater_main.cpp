// kv-updater: the updater dialog on Linux. No arguments, no settings. Its
// MIDI devices (the platform's, or a simulated pedal's when the environment
// says KV_MIDI=sim) and its timer are chosen here and nowhere else.
#include <QApplication>
#include <utility>

#include "ui/dialog/midi_services.h"
#include "ui/dialog/updator_app.h"
#include "ui/qt/qt_app_platform.h"
#include "wiring/midi_choice.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);

  kv::QtAppPlatform platform([] {
    // With no MIDI service running the platform's driver lists no devices,
    // and the dialog opens with empty lists.
    kv::MidiChoice choice = kv::ChooseMidi();
    return kv::MidiServices{choice.driver, std::move(choice.timers)};
  });
  kv::CTx3UpdatorApp app(platform);
  app.InitInstance();  // runs the dialog; false in every case
  return 0;
}
