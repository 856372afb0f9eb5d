// The program's entry point in place of the C runtime's start-up code, which
// would bring its thread-local storage, pseudo-relocation and error-handler
// machinery (about 8 KB) into a stub that uses none of it: the installer has
// no thread-local data and no imported data, and the system C library
// initialises itself when it is loaded. Before anything else the entry
// restricts the DLL search to the system folder; then it runs whatever static
// constructors the compiler made (a global whose initial value is not a
// constant gets one) in the order the C runtime does, finds the command-line
// tail as the runtime would and leaves through exit(), which flushes the C
// library's files.
#include <windows.h>

#include <cstdlib>

#include "bramble-core.h"
#include "winhelpr.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_tail, int show);

// The linker's list of static constructors: -1, the constructors, then 0.
extern "C" void (*__CTOR_LIST__[])();

namespace {

// The C runtime (__do_global_ctors) calls the list from its last entry back
// to its first; so does this.
void RunConstructors() {
    int count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

}  // namespace

// The system enters with a 4-byte aligned stack; code built with the
// compiler's default expects 16, so the entry realigns it once for everything
// below (the small programs themselves are built for 4).
extern "C" __attribute__((force_align_arg_pointer, used)) void WinMainCRTStartup() {
    DllSearchRestrict();
    RunConstructors();
    const char* tail = FindArg(GetCommandLineA(), 1, nullptr);
    std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(tail ? tail : ""), SW_SHOWDEFAULT));
}
