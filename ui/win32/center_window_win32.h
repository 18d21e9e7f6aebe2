// Where a dialog opens: centred on its owner when it has a visible one, else
// on the work area of the screen it is on, and kept inside that work area,
// as the dialog framework places a dialog when it initialises it.
#pragma once

#include <windows.h>

namespace kv::win32 {

// On the UI thread, before the window is first shown.
void CenterWindow(HWND window);

}  // namespace kv::win32
