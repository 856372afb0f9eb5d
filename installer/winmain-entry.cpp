// The program's entry point in place of the C runtime's start-up code, which
// would bring its thread-local storage, pseudo-relocation and error-handler
// machinery (about 8 KB) into a stub that uses none of it: the installer has
// no static constructors, no thread-local data and no imported data, and the
// system C library initialises itself when it is loaded. The entry finds the
// command-line tail as the runtime would and leaves through exit(), which
// flushes the C library's files.
#include <windows.h>

#include <cstdlib>

#include "bramble-core.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_tail, int show);

// The system enters with a 4-byte aligned stack; the compiler's code expects
// 16, so the entry realigns it once for everything below.
extern "C" __attribute__((force_align_arg_pointer, used)) void WinMainCRTStartup() {
    const char* tail = FindArg(GetCommandLineA(), 1, nullptr);
    std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(tail ? tail : ""), SW_SHOWDEFAULT));
}
