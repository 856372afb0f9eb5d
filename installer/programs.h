// Commands that reach beyond copying files: EXECUTE starts a program or opens
// a document through the shell, OLE registers or unregisters a self-registering
// library, and LISTSERVER records three settings that travel with the script
// copy in the uninstaller.
#pragma once

#include "script.h"

// A program path (also after expansion): 143 characters and a terminator.
constexpr int PROGRAM_PATH_SIZE = SCRIPT_PATH_SIZE;
// Parameters: 319 characters and a terminator; 143 before expansion.
constexpr int PROGRAM_PARAMETERS_SIZE = EXPAND_PATH_SIZE;
// EXECUTE's mode and second argument: 19 characters and a terminator.
constexpr int PROGRAM_MODE_SIZE = 20;
// OLE's action word: 39 characters and a terminator.
constexpr int OLE_ACTION_SIZE = 40;

// The program and parameters EXECUTE passes on, after the expansion its mode
// asks for: mode '0' expands both, '1' only the parameters, '2' only the
// program, anything else neither. program holds PROGRAM_PATH_SIZE bytes and
// parameters PROGRAM_PARAMETERS_SIZE. Returns 1, or 0 with a log line when a
// text does not fit its limit (nothing is cut: a cut path names another file).
int ExecuteArguments(const Script* script, char mode, const char* program_text, const char* parameters_text,
                     char* program, char* parameters);

// LISTSERVER: the option number, the address and the list name. The first
// argument is read into listserver_address and gives listserver_option; the
// second then replaces the address. Returns 1.
int HandleListServer(Script* script, const char* arguments, int* consumed);
