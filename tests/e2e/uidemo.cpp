// uidemo.exe: a small Win32 program shaped like the installer, on which the
// end-to-end harness proves itself. A caption-less full-screen popup painted
// in one colour with a marker rectangle, and over it a modal dialog with an
// edit, a button that asks a Yes/No question, a progress bar and a button
// that puts a folder chosen in the shell's folder browser into the edit.
//
// Exit code: the length of the name when the dialog ends with OK, 200 when it
// is cancelled, 1 when a window cannot be made.

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>
#include <string.h>

#include "uidemo.h"

namespace {

// Colours and the marker's place on the screen, which the tests check in a screenshot.
const COLORREF kBackground = RGB(0x33, 0x66, 0xCC);
const COLORREF kMarker = RGB(0xFF, 0xCC, 0x00);
const RECT kMarkerRect = {600, 500, 800, 550};   // client pixels, right and bottom excluded; clear of the dialog

const char kScreenClass[] = "BrambleDemoScreen";
const int kCancelled = 200;

LRESULT CALLBACK ScreenProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;   // WM_PAINT covers everything
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      HBRUSH background = CreateSolidBrush(kBackground);
      HBRUSH marker = CreateSolidBrush(kMarker);
      FillRect(dc, &client, background);
      FillRect(dc, &kMarkerRect, marker);
      DeleteObject(marker);
      DeleteObject(background);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The folder browser as the installer runs it: rooted at My Computer, no
// flags. The chosen folder's path replaces the name; a cancel changes nothing.
void BrowseIntoName(HWND dialog) {
  LPITEMIDLIST root = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(dialog, CSIDL_DRIVES, &root))) return;
  char display[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.pidlRoot = root;
  info.pszDisplayName = display;
  info.lpszTitle = "Pick a folder";
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  char path[MAX_PATH];
  if (chosen && SHGetPathFromIDListA(chosen, path)) SetDlgItemTextA(dialog, IDC_NAME, path);
  CoTaskMemFree(chosen);
  CoTaskMemFree(root);
}

INT_PTR CALLBACK DemoDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_NAME, "Alice");
      SendDlgItemMessageA(dialog, IDC_BAR, PBM_SETRANGE32, 0, 1000);
      SendDlgItemMessageA(dialog, IDC_BAR, PBM_SETPOS, 250, 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_ASK:
          if (MessageBoxA(dialog, "Clear the name?", "Demo Question", MB_YESNO | MB_ICONQUESTION) == IDYES)
            SetDlgItemTextA(dialog, IDC_NAME, "");
          return TRUE;
        case IDC_BROWSE:
          BrowseIntoName(dialog);
          return TRUE;
        case IDOK:
          EndDialog(dialog, GetWindowTextLengthA(GetDlgItem(dialog, IDC_NAME)));
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, kCancelled);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  if (FAILED(OleInitialize(nullptr))) return 1;

  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ScreenProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.lpszClassName = kScreenClass;
  if (!RegisterClassExA(&wc)) return 1;
  HWND screen = CreateWindowExA(0, kScreenClass, "Bramble UI Demo Screen", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!screen) return 1;
  ShowWindow(screen, SW_SHOWMAXIMIZED);
  UpdateWindow(screen);

  INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DEMO), screen, DemoDialogProc, 0);
  DestroyWindow(screen);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  OleUninitialize();
  return result < 0 ? 1 : (int)result;
}
