// The registered keywords of a run: each keyword with its handler, found by
// length and quick CRC alone, and the dispatch of a command to its handler.
// Which keywords there are is the keyword table's (keywords.h).
#pragma once

#include <cstdint>

#include "arguments.h"
#include "script.h"

// A handler reads its arguments at arguments + *consumed (0 on entry), moves
// *consumed past what it read and returns 1 to go on, 0 to fail the command.
using CommandHandler = int (*)(Script* script, const char* arguments, int* consumed);

// One registered keyword; the list is ordered by length, longest first.
struct CommandNode {
    char keyword[SCRIPT_KEYWORD_SIZE];  // as registered
    int32_t length;                     // characters of keyword
    uint32_t quick_crc;                 // QuickCrc of keyword (letter case folded)
    CommandHandler handler;
    CommandNode* next;
};

// Frees every entry and leaves the table empty. Returns 1.
int CommandsRemove();

// Adds keyword to the table. Fatal ("command.c" 107) for 40 characters or
// more, and ("command.c" 120) for a keyword of the same length and quick CRC
// as one already there; the same quick CRC alone is only logged. Returns 1.
int CommandRegister(const char* keyword, CommandHandler handler);

// The entry for keyword (same length and quick CRC), or null. *visited (when
// given) receives the number of entries the walk looked at.
const CommandNode* CommandFind(const char* keyword, int* visited);

// 1 when keyword is registered.
int CommandExists(const char* keyword);

// Sets *consumed to 0 and runs the keyword's handler; 0 when none matches.
int CommandDispatch(const char* keyword, Script* script, const char* arguments, int* consumed);

