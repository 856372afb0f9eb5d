// The script's vocabulary: one row per keyword with the shapes of its
// arguments and the installer's handler. The installer registers its handlers
// from it, the uninstaller reads every keyword through it with handlers of its
// own, and the author's checker and preview read the shapes from it; so a new
// keyword is one row here. Every limit is the size of the buffer its handler
// reads into, taken from that handler's module.
#pragma once

#include "command.h"

// What an argument is, as far as a reader of the text can tell.
enum ArgKind {
    ARG_TEXT,      // taken as written
    ARG_INTEGER,   // a decimal integer
    ARG_ID,        // a decimal integer of 1 or more (STRING and FONT slots)
    ARG_FRACTION,  // a decimal fraction of the client area
    ARG_COLOUR,    // red, green, blue as comma-separated integers
    ARG_FACE,      // a font face name
    ARG_WORDS,     // STRING's style and placement words
    ARG_ENTRY,     // an archive entry name that must be packed
    ARG_LIST,      // FILE LIST: comma-separated entry names, each packed
    ARG_NAMES,     // BRAND LIST: comma-separated names
};

// One argument: how a message names it, its kind, and the longest text its
// handler keeps in characters (0: the handler only counts or marks it).
struct ArgShape {
    const char* what;
    ArgKind kind;
    int limit;
};

constexpr int COMMAND_ARGS_MAX = 9;  // STRING's arguments, the most of any keyword

// A keyword table entry: the keyword, the arguments its handler reads, and the
// handler (null where this build has none: the Win32 commands in a portable
// build, every command in a program that only reads scripts).
struct Command {
    const char* keyword;
    int count;
    ArgShape args[COMMAND_ARGS_MAX];
    CommandHandler handler;
};

constexpr int COMMAND_TABLE_SIZE = 27;
extern const Command CommandTable[COMMAND_TABLE_SIZE];

// The row the installer takes keyword for (the same length and quick CRC,
// letter case folded), or null.
const Command* CommandTableFind(const char* keyword);

// Registers the handler of every row that has one. Returns 1.
int CommandsInit();
