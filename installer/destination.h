// The destination of the installation: INSTALL DIR and INSTALL PATH with the
// destination dialog (template 1001), the free space of the chosen drive, and
// the texts and rules behind them that need no window (thousands separators,
// the merge of a browsed folder with install_dir, KiB counts held in 32 bits).
#pragma once

#include <cstdint>

#include "script.h"

// The path the dialog edits: 143 characters and a terminator.
constexpr int DESTINATION_PATH_SIZE = SCRIPT_PATH_SIZE;

// Room for any FormatThousands text: a sign, ten digits, three commas, the
// terminator.
constexpr int THOUSANDS_TEXT_SIZE = 16;

// Writes number in decimal with "," between groups of three digits (1,000,000;
// -2,000; 0) into text, which holds THOUSANDS_TEXT_SIZE bytes. Returns 1.
int FormatThousands(int32_t number, char* text);

// KiB (rounded down) of a byte count, held at INT32_MAX: a drive of 2 TiB or
// more must read as large, not wrap into a negative or small count.
int32_t DiskKbFromBytes(uint64_t bytes);

// The same for the cluster counts of the older free-space call.
int32_t DiskKbFromClusters(uint32_t sectors_per_cluster, uint32_t bytes_per_sector, uint32_t free_clusters);

// Merges install_dir (D, empty or ending in a backslash) into the folder the
// user browsed to (P, ending in a backslash), ASCII letter case ignored: P
// stays when D is empty or P already ends with D; otherwise P is cut after the
// leftmost of its backslashes (the final one excluded) whose tail D begins
// with, and D is appended. So "E:\Apps\" and "E:\Apps\Maker\" with
// "Maker\Tool\" both give "E:\Apps\Maker\Tool\". Returns 1 when the result has at most
// size - 1 characters, else 0 with path unchanged: a longer path cut to fit
// would name another folder.
int DestinationMerge(char* path, int size, const char* install_dir);

// ---- Script commands ---------------------------------------------------------

// INSTALL DIR: the relative directory into install_dir, a backslash appended
// when it is not empty and lacks one. A directory that would not fit 159
// characters with its backslash is refused with a log line (cut, it would
// name another folder). Returns 1, or 0 when refused.
int HandleInstallDir(Script* script, const char* arguments, int* consumed);


// ---- Without a person ---------------------------------------------------------

// The "-dir=PATH" argument of a command line (quoted when the path has
// blanks: "-dir=C:\Program Files\Tool"), the last one when given twice, into
// path (DESTINATION_PATH_SIZE bytes). Returns 1 when there is one, 0 when
// there is none (path empty), -1 when it holds more than 143 characters.
int DestinationDirSwitch(const char* command_line, char* path);

// Unattended mode: INSTALL PATH shows no dialog. It takes the path of the
// command line's "-dir=PATH" (DestinationDirSwitch) or else the dialog's
// proposal, and answers the dialog's own checks: a drive that cannot be read
// or lacks the space, or a -dir path past 143 characters, fails the command.
// Returns 1.
int DestinationSetUnattended(int unattended, const char* command_line);
