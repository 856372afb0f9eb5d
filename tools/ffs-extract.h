// ffs extract: writes an archive's entries (bare, or behind a setup program)
// under a folder by the names its own install.dat gives, so that a setup
// program can be looked into without running it.
#pragma once

#include <string>

// The path below the destination folder where the entry called name is
// written: backslashes read as slashes. 1, or 0 with *reason when the name
// would land outside the folder or cannot be a file name: empty, absolute
// ("/x", "\\x"), with a drive or stream (any ':'), with a part of dots and
// blanks only ("..", and what Windows reads as ".." or "."), an empty part,
// or a control character.
int ExtractRelativePath(const std::string& name, std::string* relative, std::string* reason);

// "ffs extract ARCHIVE [-o DIR] [NAME...]" with argv holding what follows
// "extract". Every named entry (all of them by default; an entry no name maps
// to goes under its hash) is decoded and checked before the first file is
// written, so a damaged archive extracts nothing. Returns the exit code.
int ExtractCommand(int argc, char** argv);
