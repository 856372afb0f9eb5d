// The vocabulary of the installation script: the keyword table that maps each
// keyword to its handler (found by length and quick CRC alone), the argument
// readers every handler uses, the expansion of script paths, and the handlers
// of the plain settings commands.
#pragma once

#include <cstdint>

#include "script.h"

// A handler reads its arguments at arguments + *consumed (0 on entry), moves
// *consumed past what it read and returns 1 to go on, 0 to fail the command.
using CommandHandler = int (*)(Script* script, const char* arguments, int* consumed);

// One registered keyword; the table is a list ordered by length, longest first.
struct Command {
    char keyword[SCRIPT_KEYWORD_SIZE];  // as registered
    int32_t length;                     // characters of keyword
    uint32_t quick_crc;                 // QuickCrc of keyword (letter case folded)
    CommandHandler handler;
    Command* next;
};

// The keyword table in its order. A keyword whose handler has not been
// written yet has none: it is not registered and reads as unknown.
struct KeywordEntry {
    const char* keyword;
    CommandHandler handler;
};
constexpr int COMMAND_TABLE_SIZE = 27;
extern const KeywordEntry CommandTable[COMMAND_TABLE_SIZE];

// Registers every keyword of CommandTable that has a handler. Returns 1.
int CommandsInit();
// Frees every entry and leaves the table empty. Returns 1.
int CommandsRemove();

// Adds keyword to the table. Fatal ("command.c" 107) for 40 characters or
// more, and ("command.c" 120) for a keyword of the same length and quick CRC
// as one already there; the same quick CRC alone is only logged. Returns 1.
int CommandRegister(const char* keyword, CommandHandler handler);

// The entry for keyword (same length and quick CRC), or null. *visited (when
// given) receives the number of entries the walk looked at.
const Command* CommandFind(const char* keyword, int* visited);

// 1 when keyword is registered.
int CommandExists(const char* keyword);

// Sets *consumed to 0 and runs the keyword's handler; 0 when none matches.
int CommandDispatch(const char* keyword, Script* script, const char* arguments, int* consumed);

// ---- Argument readers -------------------------------------------------------

// Copies the argument at base + *consumed (its bytes of 0x20 and above) into
// destination, cut at size - 1 characters, and moves *consumed past the whole
// argument and the byte that ended it. A zero byte (the end of the text) is
// never stepped over, so arguments missing at the end read as empty. Returns 1.
int ArgReadLine(const char* base, char* destination, int size, int* consumed);
template <int N>
int ArgReadLine(const char* base, char (&destination)[N], int* consumed) {
    return ArgReadLine(base, destination, N, consumed);
}

// Counts character in the argument at base (one reader per command, *consumed
// 0 on entry), adding to *count, and sets *consumed to the offset of the byte
// that ends the argument. Returns 1.
int ArgCountChar(const char* base, char character, int* count, int* consumed);

// A decimal integer: leading blanks, an optional sign, the digits up to the
// first other character; no digits give 0. Held within the 32-bit range.
int ArgInteger(const char* text);

// Stores the low 8 bits of each comma-separated number of text (up to its
// first byte below 0x20) into successive bytes of destination, at most size of
// them; numbers beyond those are ignored. An empty text stores one 0. Returns 1.
int ParseByteList(uint8_t* destination, int size, const char* text);

// Size of an expanded path, terminator included.
constexpr int EXPAND_PATH_SIZE = 320;

// Turns a script path into a full one in result (EXPAND_PATH_SIZE bytes):
// "$0" the program folder of the system drive, "$1" the Windows directory,
// "$2" the system directory, "$3" the installer's directory, "$4" the
// temporary directory, "$5" the current directory, each followed by the rest
// of source; any other "$x" and a lone "$" stand for install_path, and every
// other source is taken below install_path. A longer result is cut. Returns 1,
// or 0 with an empty result when the system has no such folder.
int ExpandPath(const Script* script, const char* source, char* result);
