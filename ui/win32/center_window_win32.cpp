/*
 * Moves a window, keeping its size, so it is centred on its visible, non-minimised owner or else
 * on the work area of the owner's or its own monitor, then pulled back inside that work area.
 */
#include "ui/win32/center_window_win32.h"

namespace kv::win32 {

void CenterWindow(HWND window) {
  RECT own{};
  if (!GetWindowRect(window, &own)) {
    return;
  }
  HWND owner = GetWindow(window, GW_OWNER);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromWindow(owner != nullptr ? owner : window, MONITOR_DEFAULTTOPRIMARY),
                       &monitor)) {
    return;
  }
  const RECT area = monitor.rcWork;
  RECT around = area;
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &around);
  }
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  // For example, a 400-wide window over a 1000-wide owner at left 100 gets x = 100 + (1000 - 400)
  // / 2 = 400.
  LONG x = around.left + (around.right - around.left - width) / 2;
  LONG y = around.top + (around.bottom - around.top - height) / 2;
  // Inside the work area; a window larger than it keeps its top-left corner in.
  if (x + width > area.right) x = area.right - width;
  if (y + height > area.bottom) y = area.bottom - height;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kv::win32
