// Win32 side of the shell services: the system folders of the window helpers,
// MessageBoxA, and WM_DESTROY sent to the main window.
#include "platform-shell.h"

#include "winhelpr.h"

namespace {

struct ShellState {
    ShellBoxHook box_hook = nullptr;  // replaces every box when set
};
ShellState shell;

}  // namespace

int ShellFolder(ShellFolderId folder, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    switch (folder) {
    case SHELL_FOLDER_SYSTEM: return DirSystem(buffer, size);
    case SHELL_FOLDER_WINDOWS: return DirWindows(buffer, size);
    case SHELL_FOLDER_PROGRAM: return DirProgram(buffer, size);
    case SHELL_FOLDER_TEMP: return DirTemp(buffer, size);
    case SHELL_FOLDER_CURRENT: return DirCurrent(buffer, size);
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
