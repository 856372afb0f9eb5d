// EXECUTE and OLE: programs and documents started through the shell, and
// self-registering libraries called at their standard entry points.
#include "programs-win32.h"

#include <windows.h>
#include <shellapi.h>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "journal-win32.h"
#include "payload-win32.h"
#include "winhelpr.h"

namespace {

using RegisterEntry = HRESULT(STDAPICALLTYPE*)();

}  // namespace

int ProgramRun(const char* file, const char* parameters) {
    CheckPointer(file);
    CheckPointer(parameters);
    SHELLEXECUTEINFOA request = {};
    request.cbSize = sizeof request;
    // Keep the process handle; a failure is logged here, never shown by the
    // shell in a box that would wait for someone to click it.
    request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = "open";
    request.lpFile = file;
    request.lpParameters = parameters;
    request.nShow = SW_SHOWDEFAULT;
    if (!ShellExecuteExA(&request)) {
        LogPrintf("Unable to execute '%s' '%s' 0x%.8X\n", file, parameters, static_cast<unsigned>(GetLastError()));
        return 1;
    }
    if (request.hProcess) CloseHandle(request.hProcess);  // nobody waits for it
    return 1;
}

int ComponentRegister(const char* path, int register_it) {
    CheckPointer(path);
    // The component's own folder is searched for the DLLs it needs, then the
    // system folder (or the altered search order, where the search could not
    // be restricted).
    DWORD search = DllSearchRestricted() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                         : LOAD_WITH_ALTERED_SEARCH_PATH;
    Library library(LoadLibraryExA(path, nullptr, search));
    if (!library.Get()) {
        LogPrintf("Error attempting to load '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
        return 0;
    }
    if (reinterpret_cast<uintptr_t>(library.Get()) < 32) {
        LogPrintf("Failed to load '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
        return 0;
    }
    const char* name = register_it ? "DllRegisterServer" : "DllUnregisterServer";
    auto entry = reinterpret_cast<RegisterEntry>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
    if (!entry) {
        LogPrintf("Couldn't get entry point from '%s'\n", path);
        return 0;
    }
    if (FAILED(entry())) {
        LogPrintf("Failed in executing entry point from '%s'\n", path);
        return 0;
    }
    return 1;
}

int HandleExecute(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    char mode[PROGRAM_MODE_SIZE];
    char unused[PROGRAM_MODE_SIZE];
    // Twice the limits, so that a text past its limit is seen whole.
    char program_text[2 * EXPAND_PATH_SIZE];
    char parameters_text[2 * EXPAND_PATH_SIZE];
    ArgReadLine(arguments, mode, consumed);
    ArgReadLine(arguments, unused, consumed);
    ArgReadLine(arguments, program_text, consumed);
    ArgReadLine(arguments, parameters_text, consumed);
    char program[PROGRAM_PATH_SIZE];
    char parameters[PROGRAM_PARAMETERS_SIZE];
    // A text past its limit is not run at all rather than run cut.
    if (!ExecuteArguments(script, mode[0], program_text, parameters_text, program, parameters)) return 1;
    JournalProgram(program);
    return ProgramRun(program, parameters);
}

int HandleOle(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    char action[OLE_ACTION_SIZE];
    char library[EXPAND_PATH_SIZE];
    ArgReadLine(arguments, action, consumed);
    ArgReadLine(arguments, library, consumed);
    char path[EXPAND_PATH_SIZE];
    if (StrLen(library) > PROGRAM_PATH_SIZE - 1) {
        LogPrintf("Library path too long (%d characters fit): '%.60s...'\n", PROGRAM_PATH_SIZE - 1, library);
        return 1;
    }
    if (!ExpandPathWithin(script, library, path, MAX_PATH)) return 1;
    LogPrintf("OLE: %s '%s'\n", action, path);
    int register_it = StrEqualNoCase(action, "REGISTER");
    if (ComponentRegister(path, register_it)) JournalComponent(path, register_it);
    return 1;
}
