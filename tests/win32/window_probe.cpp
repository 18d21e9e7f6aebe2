/*
 * Helpers the Win32 tests use to find, read, drive and photograph windows. WaitForWindow and
 * WaitUntil retry a lookup or condition every 20 ms until a deadline. The two Find functions
 * enumerate windows through Visit, which filters by process and then by Matches, and stops at the
 * first hit. TextOf asks with a timeout so that a hung UI thread cannot stall the probe.
 * SaveWindowPicture copies the window's area of the screen into a 24-bit bitmap and writes it as a
 * BMP file.
 */
#include "window_probe.h"

#include <cstdio>
#include <cstring>

namespace kv::test {

namespace {

// The query and its result, shared with Visit through the enumeration's LPARAM; processId 0 means
// any process, and found stays null when nothing matches.
struct Search {
  DWORD processId;
  const char* title;
  HWND owner;
  HWND found;
};

// "#32770" is the dialog manager's window class, so both message boxes and dialog boxes match; a
// null title or owner accepts any.
bool Matches(HWND window, const Search& search) {
  if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return false;
  if (search.owner != nullptr && GetWindow(window, GW_OWNER) != search.owner) return false;
  return search.title == nullptr || TextOf(window) == search.title;
}

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  // Only FindDialogOfProcess sets a process; EnumThreadWindows already limits the search to one
  // thread.
  if (search->processId != 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->processId) return TRUE;
  }
  // Returning FALSE ends the enumeration, so the first match in enumeration order wins.
  if (Matches(window, *search)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND WaitForWindow(const std::function<HWND()>& find, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (HWND window = find()) return window;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(20);
  }
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    // The condition is checked once more after the deadline, so one that became true during the
    // last sleep still counts.
    if (GetTickCount64() >= deadline) return done();
    Sleep(20);
  }
}

HWND FindDialogOfThread(DWORD threadId, const char* title, HWND owner) {
  Search search{0, title, owner, nullptr};
  EnumThreadWindows(threadId, &Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDialogOfProcess(DWORD processId, const char* title, HWND owner) {
  Search search{processId, title, owner, nullptr};
  EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string TextOf(HWND window) {
  char text[512] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           5000, &copied)) {
    return "<no answer>";
  }
  // copied is the character count WM_GETTEXT returned; the clamp to 511 keeps the string inside
  // the buffer.
  return std::string(text, copied < sizeof text ? copied : sizeof text - 1);
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::vector<std::string> StaticTextsOf(HWND box) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") != 0) continue;
    const std::string text = TextOf(child);
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

RECT RectIn(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // Both corners are mapped from screen to dialog client coordinates, the space in which the tests
  // compare template positions.
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void PostCommand(HWND dialog, int id) {
  // Sends the same WPARAM and LPARAM as a real click: the id with BN_CLICKED, and the button's
  // handle.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool SaveWindowPicture(HWND window, const std::string& path) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (picture != nullptr) {
    HGDIOBJ previous = SelectObject(memory, picture);
    // Copies from the screen, so anything covering the window at that moment is captured too.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // Makes sure the blit has reached bits before the pixels are written out.
    GdiFlush();
    SelectObject(memory, previous);
    // BMP rows are padded to whole 4-byte words: for a width of 101, 303 bytes round up to 304.
    const DWORD rowBytes = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    info.bmiHeader.biSizeImage = imageBytes;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      // Writes the file header, then the info header, then the pixels; saved stays true only if
      // all three writes and the close succeed.
      saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
              std::fwrite(bits, imageBytes, 1, out) == 1;
      saved = std::fclose(out) == 0 && saved;
    }
    DeleteObject(picture);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace kv::test
