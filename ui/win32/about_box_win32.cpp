/*
 * Shows the About box modally over its owner, puts the given text in its title field and centres
 * it on the owner; OK, Escape or the close box end it.
 */
#include "ui/win32/about_box_win32.h"

#include "ui/win32/center_window_win32.h"
#include "ui/win32/resource_ids_win32.h"

namespace kv::win32 {

namespace {

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // lParam is the title text passed to DialogBoxParamA, and it arrives only with
      // WM_INITDIALOG.
      SetDlgItemTextA(window, kAboutTitleFieldId, reinterpret_cast<const char*>(lParam));
      CenterWindow(window);  // on the updater dialog, its owner
      return TRUE;
    case WM_COMMAND:
      // OK, Escape and the close box.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunAboutBox(HINSTANCE instance, HWND owner, const char* titleText) {
  DialogBoxParamA(instance, MAKEINTRESOURCEA(kAboutTemplate), owner, &AboutProc,
                  reinterpret_cast<LPARAM>(titleText));
}

}  // namespace kv::win32
