// kv-updater.exe: the updater dialog. It takes no arguments and keeps no
// settings; the program ends when the dialog closes. Its MIDI devices (the
// multimedia MIDI service's, or a simulated pedal's when the environment says
// KV_MIDI=sim) and its timer (the multimedia timer) are chosen here and
// nowhere else.
#include <windows.h>

#include <utility>

#include "ui/dialog/midi_services.h"
#include "ui/dialog/updator_app.h"
#include "ui/win32/win32_app_platform.h"
#include "wiring/midi_choice.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  kv::win32::Win32AppPlatform platform(instance, [] {
    kv::MidiChoice choice = kv::ChooseMidi();
    return kv::MidiServices{choice.driver, std::move(choice.timers)};
  });
  kv::CTx3UpdatorApp app(platform);
  app.InitInstance();  // false in every case: there is no message loop of our own
  return 0;
}
