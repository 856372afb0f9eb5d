// ffs help: the script reference (docs/script.md, built into the tool) and
// the entry of one keyword from it. The keyword table (keywords.h) is what the
// page describes; the tests hold the page to it.
#pragma once

#include <string>

#include "keywords.h"

// The whole reference page, as docs/script.md holds it.
const char* HelpReference();

// How the reference names an argument kind ("text", "integer", ...).
const char* HelpKindName(ArgKind kind);

// The entry of keyword (letter case ignored, as the installer reads it) in
// page: its "### KEYWORD" heading and everything up to the next heading of
// the same or a higher level. 1 with *entry, or 0 when the page has none.
int HelpEntry(const std::string& page, const std::string& keyword, std::string* entry);

// "ffs help [KEYWORD...]" with argv holding what follows "help": without a
// keyword the list of keywords, otherwise the entry of the keyword that the
// words make together ("ffs help INSTALL PATH"). Returns the exit code: 0, or
// 1 for a keyword the script does not have.
int HelpCommand(int argc, char** argv);
