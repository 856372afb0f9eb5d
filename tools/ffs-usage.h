// The usage of each command of the ffs tool, as "ffs COMMAND --help" prints
// it: the command's synopsis, what it does, and every option.
#pragma once

// The help text of command, or null for a command that has none.
const char* UsageOfCommand(const char* command);
