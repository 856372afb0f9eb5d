// The parts of EXECUTE and LISTSERVER that need no shell: which texts are
// expanded, within which limits, and the three list-server settings.
#include "programs.h"

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "payload.h"

namespace {

// Copies text into out (size bytes) when it fits; a log line otherwise.
int CopyWithin(const char* text, char* out, int size, const char* what) {
    int length = StrLen(text);
    if (length > size - 1) {
        LogPrintf("%s too long (%d characters, %d fit): '%.60s...'\n", what, length, size - 1, text);
        out[0] = '\0';
        return 0;
    }
    StrCopy(out, text);
    return 1;
}

}  // namespace

int ExecuteArguments(const Script* script, char mode, const char* program_text, const char* parameters_text,
                     char* program, char* parameters) {
    CheckPointer(script);
    CheckPointer(program_text);
    CheckPointer(parameters_text);
    CheckPointer(program);
    CheckPointer(parameters);
    bool expand_program = mode == '0' || mode == '2';
    // An empty parameter text stays empty: expanded it would pass the
    // install path as an argument nobody wrote.
    bool expand_parameters = (mode == '0' || mode == '1') && parameters_text[0] != '\0';
    char expanded[EXPAND_PATH_SIZE];

    int ok = 1;
    if (expand_program) {
        ok = CopyWithin(program_text, program, PROGRAM_PATH_SIZE, "Program") &&
             ExpandPathWithin(script, program_text, expanded, PROGRAM_PATH_SIZE) &&
             CopyWithin(expanded, program, PROGRAM_PATH_SIZE, "Program");
    } else {
        ok = CopyWithin(program_text, program, PROGRAM_PATH_SIZE, "Program");
    }
    if (!ok) return 0;

    if (expand_parameters) {
        // Up to 143 characters before expansion, 319 after.
        return CopyWithin(parameters_text, parameters, PROGRAM_PATH_SIZE, "Parameters") &&
               ExpandPathWithin(script, parameters_text, expanded, PROGRAM_PARAMETERS_SIZE) &&
               CopyWithin(expanded, parameters, PROGRAM_PARAMETERS_SIZE, "Parameters");
    }
    return CopyWithin(parameters_text, parameters, PROGRAM_PARAMETERS_SIZE, "Parameters");
}

int HandleListServer(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    ArgReadLine(arguments, script->listserver_address, consumed);
    script->listserver_option = ArgInteger(script->listserver_address);
    ArgReadLine(arguments, script->listserver_address, consumed);
    ArgReadLine(arguments, script->listserver_list, consumed);
    return 1;
}
