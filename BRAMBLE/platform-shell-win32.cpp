// Win32 side of the shell services: the system folders of the window helpers,
// the run's private folder, MessageBoxA, and WM_DESTROY sent to the main
// window.
#include "platform-shell.h"

#include <cstdlib>

#include "bramble-core.h"
#include "bramble-str.h"
#include "winhelpr.h"

// advapi32's RtlGenRandom: random bytes from the system's generator.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

constexpr int PRIVATE_ATTEMPTS = 16;  // fresh names tried before giving up

struct ShellState {
    ShellBoxHook box_hook = nullptr;  // replaces every box when set
    char private_folder[MAX_PATH];    // with its backslash; "" when none is made
    int cleanup_registered;           // 1 once the removal at exit is registered
};
ShellState shell;

// Registered with the system C library's _onexit (the small programs have no
// C runtime start-up code of their own, so atexit is not theirs to call).
int RemovePrivateAtExit() { return ShellPrivateFolderRemove(); }

// Makes the private folder below the temporary directory: "bramble-" and 16
// random hex digits. CreateDirectory fails on any name that exists, so a
// planted file, folder or link is never taken over.
int MakePrivateFolder() {
    char temp[MAX_PATH];
    if (!DirTemp(temp, MAX_PATH - 32)) return 0;
    for (int attempt = 0; attempt < PRIVATE_ATTEMPTS; ++attempt) {
        unsigned char random[8];
        if (!SystemFunction036(random, sizeof random)) {
            LogPrintf("No random name for the private folder (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
            return 0;
        }
        char path[MAX_PATH];
        StrCopy(path, temp);
        StrAppend(path, "bramble-");
        int length = StrLen(path);
        for (unsigned char byte : random) {
            path[length++] = "0123456789abcdef"[byte >> 4];
            path[length++] = "0123456789abcdef"[byte & 15];
        }
        path[length] = '\0';
        if (CreateDirectoryA(path, nullptr)) {
            StrAppend(path, "\\");
            StrCopy(shell.private_folder, path);
            if (!shell.cleanup_registered) shell.cleanup_registered = _onexit(RemovePrivateAtExit) != nullptr;
            return 1;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            LogPrintf("Unable to create the private folder '%s' (0x%.8X)\n", path,
                      static_cast<unsigned>(GetLastError()));
            return 0;
        }
    }
    return 0;
}

}  // namespace

int ShellPrivateFolder(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!shell.private_folder[0] && !MakePrivateFolder()) return 0;
    if (StrLen(shell.private_folder) >= size) return 0;
    StrCopy(buffer, shell.private_folder);
    return 1;
}

int ShellPrivateFolderRemove() {
    if (!shell.private_folder[0]) return 1;
    char pattern[MAX_PATH + 2];
    StrCopy(pattern, shell.private_folder);
    StrAppend(pattern, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // ".", ".."; the run makes no others
            char path[MAX_PATH + 1];
            if (StrLen(shell.private_folder) + StrLen(found.cFileName) >= MAX_PATH) continue;
            StrCopy(path, shell.private_folder);
            StrAppend(path, found.cFileName);
            RemoveFontResourceA(path);  // a font a fatal report left added; harmless for any other file
            if (!DeleteFileA(path)) {
                LogPrintf("Unable to delete '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    int removed = RemoveDirectoryA(shell.private_folder) != 0;
    if (!removed) {
        LogPrintf("Unable to remove the folder '%s' (0x%.8X)\n", shell.private_folder,
                  static_cast<unsigned>(GetLastError()));
    }
    shell.private_folder[0] = '\0';
    return removed;
}

int ShellFolder(ShellFolderId folder, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    switch (folder) {
    case SHELL_FOLDER_SYSTEM: return DirSystem(buffer, size);
    case SHELL_FOLDER_WINDOWS: return DirWindows(buffer, size);
    case SHELL_FOLDER_PROGRAM: return DirProgram(buffer, size);
    case SHELL_FOLDER_TEMP: return DirTemp(buffer, size);
    case SHELL_FOLDER_CURRENT: return DirCurrent(buffer, size);
    case SHELL_FOLDER_PRIVATE: return ShellPrivateFolder(buffer, size);
    }
    return 0;
}

int ShellBox(ShellWindow owner, const char* text, const char* caption, unsigned style) {
    if (shell.box_hook) return shell.box_hook(text, caption, style);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

ShellBoxHook ShellSetBoxHook(ShellBoxHook hook) {
    ShellBoxHook previous = shell.box_hook;
    shell.box_hook = hook;
    return previous;
}

int ShellWindowDestroy(ShellWindow window) {
    HWND target = static_cast<HWND>(window);
    if (!target || !IsWindow(target)) return 0;
    SendMessageA(target, WM_DESTROY, 0, 0);
    return 1;
}
