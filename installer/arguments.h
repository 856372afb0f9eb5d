// The argument readers every handler of the script uses, the expansion of
// script paths, and the sizes of the texts they fill: the one home of each
// limit that the keyword table, the handlers and the checker share. Nothing
// of the installer above this module is known here.
#pragma once

#include <cstdint>

// Every text setting of the script: 159 characters and a terminator.
constexpr int SCRIPT_FIELD_SIZE = 160;
// A file name or path argument: 143 characters and a terminator.
constexpr int SCRIPT_PATH_SIZE = 144;
// An expanded path, a registry path or a long message: 319 characters and a
// terminator.
constexpr int EXPAND_PATH_SIZE = 320;
// A number read by ParseByteList: its longest text and a terminator.
constexpr int ARGUMENT_NUMBER_SIZE = 160;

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

// Turns a script path into a full one in result (EXPAND_PATH_SIZE bytes):
// "$0" the program folder of the system drive, "$1" the Windows directory,
// "$2" the system directory, "$3" the installer's directory, "$4" the
// temporary directory, "$5" the current directory, each followed by the rest
// of source; any other "$x" and a lone "$" stand for install_path (the install
// folder with its final backslash), and every other source is taken below
// install_path. A longer result is cut. Returns 1, or 0 with an empty result
// when the system has no such folder.
int ExpandPath(const char* install_path, const char* source, char* result);
