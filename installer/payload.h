// The payload: FILE LIST, BRAND LIST, UNINSTALL NAME and INSTALL, which copy
// the listed archive entries below the install path, stamp the brand text into
// the listed ones, and write the uninstaller with its "FFS?" record (a
// scrambled copy of the script). Writing files and making folders is shared
// with the FONT command.
#pragma once

#include <cstdint>

#include "brand-field.h"
#include "script.h"
#include "uninstall-record.h"

// A list name and its destination path: 143 characters and a terminator.
constexpr int PAYLOAD_NAME_SIZE = SCRIPT_PATH_SIZE;

// The brand field in the installer's initialised data (brand-field.h).
extern char BrandField[BRAND_FIELD_SIZE];

// 1 when the brand field holds a brand text (its first eight characters are
// no longer the marker).
int BrandIsSet();

// Writes the brand text with its zero byte over the first "[BRND42]" of
// buffer (size bytes), never past the buffer's end. Returns 1 when a marker
// was found, 0 when the buffer is left unchanged.
int BrandStamp(uint8_t* buffer, int size);

// The brand stamp of a file handed over in pieces: the same bytes as
// BrandStamp over the whole file. Each call takes a window whose first `held`
// bytes are the last bytes of the previous window, not yet written (the
// caller holds back BRAND_MARKER_LENGTH - 1 bytes of every window but the
// last, so that a marker across two pieces is seen whole); a brand text that
// runs past a window's end goes on at the first new byte of the next one.
struct BrandStream {
    int wanted;      // 1 while the file is listed and its first marker is not found yet
    int field_next;  // the next byte of the brand field to write at the next window's new bytes; -1: none
};
void BrandStampWindow(BrandStream* stream, uint8_t* window, int length, int held);

// The next name of a comma-separated list at *position: its bytes up to a
// comma or a byte below 0x20; a comma is stepped over, the end of the
// argument is not. The name goes into name (PAYLOAD_NAME_SIZE bytes). Returns
// 1, or 0 for a name longer than 143 characters (its first 143 are kept,
// *position still moves past it).
int PayloadNextName(const char** position, char* name);

// The archive entry of a list name: the name after a leading "$0".."$5"
// folder macro, else the whole name.
const char* PayloadEntryName(const char* name);

// One file of FILE LIST as INSTALL writes it: everything the list, the
// folder macros and BRAND LIST say of it.
struct PayloadFile {
    char name[PAYLOAD_NAME_SIZE];         // as written in the list
    const char* entry;                    // its archive entry: name after a "$0".."$5" macro
    char destination[EXPAND_PATH_SIZE];   // the full path it is written to
    int branded;                          // 1 when the BRAND LIST argument (or the script after it) names it
};

// Takes the next name of the list at *position (as PayloadNextName) and
// works out its entry, destination and brand into *file. Returns 1, or 0 with
// the reason logged: a name past 143 characters ("Name too long in the file
// list: '%s...'"), a destination past 143 characters or in a folder the
// system does not have (ExpandPathWithin's lines).
int PayloadNextFile(const Script* script, const char** position, PayloadFile* file);

// 1 when the list name (after its folder macro) would land outside the
// folder it names: an absolute path, a drive or a ".." step.
int PayloadNameLeaves(const char* name);

// ExpandPath of source into result (EXPAND_PATH_SIZE bytes), refused with a
// log line when the full path has more than size - 1 characters: cut, it
// would name another file. Returns 1, or 0 with an empty result.
int ExpandPathWithin(const Script* script, const char* source, char* result, int size);

// ---- Script commands ---------------------------------------------------------

int HandleFileList(Script* script, const char* arguments, int* consumed);
// Fails (with a problem box of text, or the damaged-script text) while the
// installer carries no brand text.
int HandleBrandList(Script* script, const char* arguments, int* consumed);
// Adds the KiB of uninst.exe and the script to install_size. A name longer
// than 159 characters is refused.
int HandleUninstallName(Script* script, const char* arguments, int* consumed);
