// The uninstaller's record: the "FFS?" tag that the installer appends behind
// the program, the scrambled copy of the installation script after it, and
// the four bytes at the very end that give the tag's offset. Reading it back
// gives the Script that the uninstaller walks.
#pragma once

#include <cstdint>

#include "script.h"

// Reads the record at the end of the file at path, unscrambles the script
// copy with the installer's own key and operation, and stores a new Script
// (cursor at the start) in *result. Returns 1, or 0 with one log line saying
// why: the file cannot be read, or it carries no record.
int UninstallRecordRead(const char* path, Script** result);

// The same for a whole file already in memory (size bytes).
int UninstallRecordParse(const uint8_t* file, uint32_t size, Script** result);
