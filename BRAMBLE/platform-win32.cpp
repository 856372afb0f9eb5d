// Win32 side of the platform module: a critical section as the library lock,
// MessageBoxA for fatal reports, a console opened with AllocConsole for the
// log echo, GetCommandLineA and file attributes.
#include "platform.h"

#include <windows.h>

namespace {

// Constant-initialised, so that a hook set by another file's static
// initialiser is not undone when this file's turn comes.
struct PlatformState {
    PlatformFatalBoxHook box_hook = nullptr;  // replaces the box when set
    HANDLE console = nullptr;                 // standard output of the console
};
constinit PlatformState platform;

}  // namespace

// The library lock is a critical section: like an unnamed mutex it is
// re-entrant for the thread that holds it and private to the process, but
// an uncontended take stays in the process, where a mutex costs a round trip
// to the Wine server (or a kernel call on Windows) each time it is taken and
// released; bench/lock measures both. Its record comes from the process heap:
// the lock exists before the tracked heap and guards it.
PlatformLockHandle PlatformLockCreate() {
    auto* section = static_cast<CRITICAL_SECTION*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CRITICAL_SECTION)));
    if (section) InitializeCriticalSection(section);
    return section;
}

void PlatformLockTake(PlatformLockHandle lock) {
    if (lock) EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

void PlatformLockRelease(PlatformLockHandle lock) {
    if (lock) LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

void PlatformLockClose(PlatformLockHandle lock) {
    if (!lock) return;
    DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
    HeapFree(GetProcessHeap(), 0, lock);
}

void PlatformFatalBox(const char* text, const char* caption) {
    if (platform.box_hook) {
        platform.box_hook(text, caption);
        return;
    }
    MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}

PlatformFatalBoxHook PlatformSetFatalBoxHook(PlatformFatalBoxHook hook) {
    PlatformFatalBoxHook previous = platform.box_hook;
    platform.box_hook = hook;
    return previous;
}

// A process that already has a console (started from one) keeps it:
// AllocConsole then fails and the existing standard output is used.
int PlatformConsoleOpen(const char* title) {
    AllocConsole();
    platform.console = GetStdHandle(STD_OUTPUT_HANDLE);
    SetConsoleTitleA(title);
    return platform.console != INVALID_HANDLE_VALUE && platform.console != nullptr;
}

void PlatformConsoleWrite(const char* text, int length) {
    if (!platform.console || platform.console == INVALID_HANDLE_VALUE || length <= 0) return;
    DWORD written = 0;
    WriteFile(platform.console, text, static_cast<DWORD>(length), &written, nullptr);
}

const char* PlatformCommandLine() {
    const char* line = GetCommandLineA();
    return line ? line : "";
}

long long PlatformFileSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
