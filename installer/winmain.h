// The installer's entry point and its one window: start-up and shutdown in a
// fixed order, the windowless first pass of the script, the full-screen main
// window whose procedure paints the background and runs the rest of the
// script, and the program-wide values every part of the installer reaches.
#pragma once

#include <windows.h>

#include "script.h"

// Runs (or resumes) the script inside the main window; wParam and lParam 0.
constexpr UINT WM_RUN_SCRIPT = WM_USER + 1;

// The program-wide values of the installer, one of each.
struct InstallerState {
    HWND main_window;        // 0 until the window exists; owner of every box and dialog
    HINSTANCE app_instance;  // set just before the main window is created
    HICON app_icon;          // icon 104, from WM_CREATE to WM_DESTROY
    Script* current_script;  // the loaded script; null before loading and after freeing
};
extern InstallerState Installer;

// The main window's procedure: paints the background (WM_PAINT), runs the
// script (WM_RUN_SCRIPT) and asks whether to abort when a command fails.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// COM and OLE for the shell links. 0 with a log line when either fails.
int InstallInit();
// OLE, then COM. Returns 1.
int InstallRemove();
