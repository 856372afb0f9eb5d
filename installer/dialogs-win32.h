// Win32 dialog procedures and the modeless progress window of long copies.
#pragma once

#include <windows.h>

// The text dialog (templates 1002 and 1003); lParam of WM_INITDIALOG is the
// TextDialogParams. Button 1 ends it with 1, every other way out with 0.
INT_PTR CALLBACK TextDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The progress window (template 117): bar 1012 from 0 to 1000.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Creates the progress window from template 117, owned by owner and hidden.
// Called once, when the main window is created. Returns 1, 0 when the system
// could not create it.
int ProgressCreate(HINSTANCE instance, HWND owner);

// 1: centres the window on its owner and shows it; 0: hides it. Both
// asynchronous. Returns 1.
int ProgressShow(int show);

// Moves the bar to percent (held within 0..100, a tenth of a percent per
// step), then dispatches waiting messages so the screen keeps painting,
// leaving close and quit requests queued for the main loop. Returns 1.
int ProgressSet(double percent);

// Destroys the progress window (when the main window ends). Returns 1.
int ProgressDestroy();
