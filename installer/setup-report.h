// What one run of the installer did, for the report that -report=FILE asks
// for: the registry values and shortcuts it made (noted by the modules that
// make them), whether a restart is needed to finish, and how the run ended;
// the files come from the payload's list of what INSTALL wrote. Win32 only.
#pragma once

#include <cstdint>

#include "script.h"

// Notes a registry value set: the root's name ("HKEY_LOCAL_MACHINE"), the
// key's path below it and the value's name.
void SetupReportValue(const char* root, const char* key, const char* name);
// Notes a shortcut written, by its full path.
void SetupReportShortcut(const char* path);
// Notes that the installation finishes only after a restart of the system.
void SetupReportRestart();
int SetupReportRestartNeeded();

// How a run ended.
enum : int {
    SETUP_COMPLETED = 0,  // the script ran to its end (or to a BREAK nothing resumes)
    SETUP_FAILED = 1,     // a command failed with nobody to ask, or a fatal report
    SETUP_CANCELLED = 2,  // the user chose to end it
};
struct SetupEnd {
    int outcome;                          // SETUP_ code
    int exit_code;
    char command[SCRIPT_KEYWORD_SIZE];    // the command the run ended on; empty when none
    int line;                             // its line in install.dat
    char error[SCRIPT_FIELD_SIZE * 2];    // a fatal report's message or a start-up problem; may be empty
};

// "completed", "failed" or "cancelled".
const char* SetupOutcomeName(int outcome);

// Writes the report of the run to path: its end, the install path of script
// (may be null), the time it took, the files INSTALL wrote and the notes.
// Returns 1, or 0 with a log line.
int SetupReportWrite(const char* path, const Script* script, const SetupEnd& end, uint32_t milliseconds);

// Releases the notes. Returns 1.
int SetupReportFree();
