// The Win32 half of the programs: starting them and registering components.
#pragma once

#include "programs.h"

// Starts file with parameters through the shell ("open"), without waiting.
// A failure is only logged. Returns 1.
int ProgramRun(const char* file, const char* parameters);

// Loads the library and calls DllRegisterServer (register 1) or
// DllUnregisterServer (0). Returns 1 on success, 0 with a log line otherwise.
int ComponentRegister(const char* path, int register_it);

int HandleExecute(Script* script, const char* arguments, int* consumed);
int HandleOle(Script* script, const char* arguments, int* consumed);
