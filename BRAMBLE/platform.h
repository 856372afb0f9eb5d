// The few operating-system services the portable core needs: a re-entrant
// lock, the fatal message box, the console that echoes the log, the process
// command line and a file's size. platform-win32.cpp implements them with
// Win32; platform-posix.cpp is an honest minimum for Linux.
#pragma once

// ---- Re-entrant lock ----------------------------------------------------
// An opaque lock that the thread holding it may take again; every take is
// matched by one release. Null handles are accepted and ignored.
using PlatformLockHandle = void*;
PlatformLockHandle PlatformLockCreate();  // null when none can be made
void PlatformLockTake(PlatformLockHandle lock);
void PlatformLockRelease(PlatformLockHandle lock);
void PlatformLockClose(PlatformLockHandle lock);

// ---- Fatal message box ----------------------------------------------------
// Shows text under caption with an error icon and waits until it is closed
// (Win32), or writes caption and text to standard error (POSIX).
void PlatformFatalBox(const char* text, const char* caption);

// The one seam for tests: a hook that replaces the box, so that nothing waits
// for a click. Null restores the real box. Returns the previous hook.
using PlatformFatalBoxHook = void (*)(const char* text, const char* caption);
PlatformFatalBoxHook PlatformSetFatalBoxHook(PlatformFatalBoxHook hook);

// ---- Console echo ---------------------------------------------------------
// Opens the console that echoes the log, titled title (Win32: a console of the
// process; POSIX: standard error). Returns 1 when there is somewhere to write.
int PlatformConsoleOpen(const char* title);
// Writes length bytes to the console, untranslated; failures are ignored.
void PlatformConsoleWrite(const char* text, int length);

// ---- Process ----------------------------------------------------------------
// The whole command line, program first, arguments containing blanks in double
// quotes (Win32: GetCommandLineA; POSIX: rebuilt from the process's arguments).
// The text stays valid for the life of the process.
const char* PlatformCommandLine();

// ---- Files -------------------------------------------------------------------
// Size in bytes of the file at path, or -1 when it does not exist or is no file.
long long PlatformFileSize(const char* path);
