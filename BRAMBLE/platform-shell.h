// The shell services the portable script engine needs from the system: the
// folders its paths are expanded against, message boxes, and the message
// that destroys a window. platform-shell-win32.cpp provides
// them with the window helpers; platform-shell-posix.cpp is an honest minimum.
#pragma once

// An opaque window handle (HWND on Win32). Null means "no window".
using ShellWindow = void*;

// ---- System folders ---------------------------------------------------------

enum ShellFolderId : int {
    SHELL_FOLDER_SYSTEM = 0,   // Win32: the system directory
    SHELL_FOLDER_WINDOWS = 1,  // Win32: the Windows directory
    SHELL_FOLDER_PROGRAM = 2,  // the directory of the running program
    SHELL_FOLDER_TEMP = 3,     // the temporary directory
    SHELL_FOLDER_CURRENT = 4,  // the current directory
    SHELL_FOLDER_PRIVATE = 5,  // the run's own folder below the temporary directory (ShellPrivateFolder)
};

// Writes the folder into buffer (size bytes with the terminator) as a full
// path ending in the platform's separator. Returns 1, or 0 with an empty buffer
// when the system has no such folder or it does not fit. POSIX has no system
// and no Windows directory.
int ShellFolder(ShellFolderId folder, char* buffer, int size);

// The run's own folder for the files it extracts for its own use (the
// background's fonts): made below the temporary directory on the first call,
// under a name of random digits that no earlier run used and at which nothing
// stood (a file, folder or link planted in the temporary directory is never
// opened or followed), and removed with everything in it by
// ShellPrivateFolderRemove, or at exit when a fatal report ends the run.
// Writes it like ShellFolder; 0 with an empty buffer when none could be made.
int ShellPrivateFolder(char* buffer, int size);

// Removes the private folder and the files in it, if one was made; on Win32
// a font still added from it is taken from the system first. The next
// ShellPrivateFolder makes a new one. Returns 1, or 0 when something stays
// (logged).
int ShellPrivateFolderRemove();

// ---- Message boxes ----------------------------------------------------------

// Styles and answers keep their Win32 values.
enum : unsigned {
    SHELL_BOX_OK = 0x00,        // MB_OK
    SHELL_BOX_YES_NO = 0x24,    // MB_YESNO | MB_ICONQUESTION
};
enum : int {
    SHELL_ANSWER_OK = 1,   // IDOK
    SHELL_ANSWER_YES = 6,  // IDYES
    SHELL_ANSWER_NO = 7,   // IDNO
};

// Shows text under caption, owned by owner (may be null), and returns the
// button pressed. On POSIX nobody can answer: caption and text go to standard
// error and the answer is the box's first button (OK or Yes).
int ShellBox(ShellWindow owner, const char* text, const char* caption, unsigned style);

// The one seam for tests: a hook that replaces every box and gives its answer,
// so that nothing waits for a click. Null restores the real boxes. Returns the
// previous hook.
using ShellBoxHook = int (*)(const char* text, const char* caption, unsigned style);
ShellBoxHook ShellSetBoxHook(ShellBoxHook hook);

// ---- Window notices ---------------------------------------------------------

// Sends window WM_DESTROY, which its window procedure has handled when this
// returns. Returns 1 when window is a live window that got the message; 0 for
// a null or destroyed window, and always on POSIX, which has no windows.
int ShellWindowDestroy(ShellWindow window);
