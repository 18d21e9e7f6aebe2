/*
 * Supplies the Windows side of start-up: registering the common control classes, claiming the
 * instance name through ClaimInstanceName, finding the program's own path, showing a refusal box
 * that has no owner window, and running the updater window. RunDialog asks the injected services
 * factory for a driver and a timer, and hands both to the window only when neither is null.
 */
#include "ui/win32/win32_app_platform.h"

#include <commctrl.h>

#include <memory>
#include <vector>

#include "ui/win32/updater_window_win32.h"

namespace kv::win32 {

void Win32AppPlatform::RegisterControls() {
  // Every standard class, the progress bar among them; the result is not needed.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = 0xFF;
  static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);
  InitCommonControlsEx(&controls);
}

std::unique_ptr<InstanceClaim> Win32AppPlatform::ClaimInstance(const std::string& name) {
  return ClaimInstanceName(name);
}

std::string Win32AppPlatform::ProgramFilePath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    // A path that does not fit comes back cut short, with the length equal to the buffer size. For
    // example, a 300-character path in the 260-character first buffer gives 260, so the buffer
    // grows to 520 and the second call's 300 is returned.
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // Zero means the call failed, and callers get an empty path.
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      return std::string(path.data(), length);
    }
    path.resize(path.size() * 2);  // cut short: try a longer buffer
  }
}

void Win32AppPlatform::ShowRefusal(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void Win32AppPlatform::RunDialog(int instanceNumber) {
  // The factory is called on each run; its results are moved into the setup, so nothing is kept
  // here afterwards.
  MidiServices services = services_();
  if (!services.driver || !services.timerService) {
    return;  // made only when no memory was left
  }
  UpdaterWindowSetup setup;
  setup.driver = std::move(services.driver);
  setup.timerService = std::move(services.timerService);
  setup.instanceNumber = instanceNumber;
  RunUpdaterWindow(instance_, setup);
}

}  // namespace kv::win32
