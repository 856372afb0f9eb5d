// The Win32 half of the destination: INSTALL PATH's dialog and the free
// space of a drive.
#pragma once

#include <windows.h>

#include "destination.h"

// INSTALL PATH: the prompt into text (a default for one shorter than four
// characters), install_path set to "Program Files\" on the system drive, then
// the destination dialog. Returns the dialog's result; text is emptied.
int HandleInstallPath(Script* script, const char* arguments, int* consumed);

// Runs the modal destination dialog owned by the script's window. Returns 1
// after a confirmed Continue (install_path then holds the choice), 0 after
// Exit Setup, Escape or the close box.
int DirectoryDialogRun(Script* script);
INT_PTR CALLBACK DirectoryDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Fills the three space texts of the dialog for path and size_kb. Returns 1
// when the drive's free space was found, 0 (texts "n/a") otherwise.
int FreeSpaceUpdate(HWND dialog, const char* path, int32_t size_kb);

// The KiB free to the caller on the drive whose root is the first three
// characters of path (path itself is left as it was). Returns 1, or 0 with
// *free_kb 0 when the drive cannot be read or path has no drive root.
int DiskFreeKb(int32_t* free_kb, const char* path);
