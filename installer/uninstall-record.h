// The uninstaller's record: what an installation appends to the uninstaller
// it writes, so that the uninstaller removes exactly what the installation
// made and nothing else. The installer writes it, uninst.exe reads it back;
// both sides are here. The uninstaller file, in this order (numbers are
// unsigned 32-bit little-endian):
//
//   offset        bytes  content
//   0             U      the program (the archive's uninst.exe, brand-stamped when the script brands)
//   U             4      "FFS?"
//   U+4           S      the script text, scrambled by ScriptScramble
//   U+4+S         L      the list of what the installation made (below)
//   U+4+S+L       4      L
//   U+8+S+L       4      CRC-32 of the L list bytes
//   U+12+S+L      4      "FFL1"
//   U+16+S+L      4      U: the last four bytes give the offset of "FFS?"
//
// A record written before the list existed ends with the script and U; its
// four bytes before U are script bytes, so "FFL1" there, with a list whose
// size and CRC-32 agree, marks the newer layout.
//
// The list: three texts (u16 length and the bytes, no terminator): the
// company name, the product name and the install folder with its final
// backslash; a u32 count; then each entry: a u8 kind (RECORD_FILE,
// RECORD_FOLDER), a u8 of RECORD_ bits, a u32 size, a u32 CRC-32 (both 0 for
// folders) and the full path as a text. Paths are absolute ("X:\..." or
// "\\server\...") and hold no ".." step: a list that breaks any rule is
// damaged and refused whole, never acted on in part.
#pragma once

#include <cstdint>

#include "command.h"
#include "script.h"

enum : uint8_t {
    RECORD_FILE = 1,    // a file the installation wrote
    RECORD_FOLDER = 2,  // a folder the installation created
};
enum : uint8_t {
    RECORD_EXISTED = 0x01,  // a file of that name was there before: never removed
};

// What the installation made at one path.
struct RecordEntry {
    uint8_t kind;                  // RECORD_FILE or RECORD_FOLDER
    uint8_t flags;                 // RECORD_ bits
    uint32_t size;                 // bytes written (files)
    uint32_t crc;                  // CRC-32 of those bytes (files)
    char path[EXPAND_PATH_SIZE];   // full path; folders without a final backslash
};

// Everything the installation made, in the order it made it: a folder comes
// before what it holds. Zero-filled is empty; entries come from the tracked
// heap and are released by RecordFree.
struct InstallRecord {
    int has_list;                           // 0: an older record, which carries no list
    char company[SCRIPT_FIELD_SIZE];
    char product[SCRIPT_FIELD_SIZE];
    char install_path[SCRIPT_FIELD_SIZE];   // the install folder, final backslash
    int count;
    int capacity;
    RecordEntry* entries;
    // A hash index of the paths (letter case folded) so that looking a path
    // up stays cheap for thousands of files: index_size slots holding an
    // entry's number plus 1 (0: free), covering the first `indexed` entries.
    int* index;
    int index_size;
    int indexed;
};

// Notes a written file. A path already on the list keeps its RECORD_EXISTED
// bit (decided when the path was first met: by an earlier attempt of this
// run, or by the version this installation replaces) and takes the new size
// and CRC-32. Returns 1, or 0 for a path too long to record (logged).
int RecordAddFile(InstallRecord* record, const char* path, int existed, uint32_t size, uint32_t crc);

// Notes a created folder (a final backslash is dropped); one already on the
// list is not added again. Returns 1, or 0 for a path too long (logged).
int RecordAddFolder(InstallRecord* record, const char* path);

// The entry for path (letter case ignored), or null.
const RecordEntry* RecordFind(const InstallRecord* record, const char* path);

// Empties the record and releases its entries. Returns 1.
int RecordFree(InstallRecord* record);

// 1 when name would land outside the folder it is placed in: an absolute
// path, a drive, or a ".." step (separators '\' and '/').
int PathLeavesFolder(const char* name);

// 1 when folder (with or without a final backslash) is path itself or one of
// the folders that hold it, compared step by step, letter case ignored.
int PathIsWithin(const char* path, const char* folder);

// The first argument of the last command keyword in script (an older record
// names its product only there) into value (SCRIPT_FIELD_SIZE bytes); empty
// when there is none. Returns 1.
int RecordScriptSetting(const Script* script, const char* keyword, char* value);

// The uninstall entry's key below HKEY_LOCAL_MACHINE
// ("Software\Microsoft\Windows\CurrentVersion\Uninstall\COMPANY PRODUCT")
// into key (EXPAND_PATH_SIZE bytes). Returns 1, or 0 with the text cut where
// the whole does not fit.
int UninstallEntryKey(const Script* script, char* key);

// ---- The uninstaller file ---------------------------------------------------

// The scrambling key of the script copy; the uninstaller reads it back with it.
constexpr char SCRAMBLE_KEY[] = "PackingDemoKey";
constexpr int SCRAMBLE_KEY_LENGTH = 14;

// data[i] ^= key[i % key_length] ^ ((i ^ (i % key_length)) & 0xFF). Applying
// it twice restores the data. Returns 1.
int ScriptScramble(uint8_t* data, int length, const char* key, int key_length);

constexpr char UNINSTALLER_TAG[] = "FFS?";
constexpr char RECORD_LIST_TAG[] = "FFL1";
// Bytes of the record without the list: the tag and U.
constexpr int UNINSTALLER_EXTRA = 8;

// Bytes that follow the program for a script of script_size bytes and list
// (null: the older layout, without a list).
uint32_t UninstallerRecordSize(int script_size, const InstallRecord* list);

// Writes the record behind the program_size bytes of the program already at
// the start of buffer, which holds program_size + UninstallerRecordSize bytes.
// Returns 1.
int UninstallerRecordFill(uint8_t* buffer, uint32_t program_size, const char* script_text, int script_size,
                          const InstallRecord* list = nullptr);

// A signed program keeps its signature when its record lies inside its
// certificate table: the table's last certificate (the only one, as signers
// write it) grows by the record, the security directory and the
// certificate's length say so, the table keeps its 8-byte alignment, and the
// PE checksum (which the signature leaves out) is made anew. The record still
// ends the file, so the reader needs nothing else.
//
// The zero bytes to put between program and record so that the file ends on
// that alignment: 0 for a program that is not signed so.
uint32_t UninstallerRecordPadding(const uint8_t* program, uint32_t program_size, uint32_t record_size);

// After the padding and the record are in place behind the program_size bytes
// of a signed program in file (file_size bytes in all), updates the headers
// as above. Returns 1 when it did, 0 when the program is not signed so
// (nothing changed).
int UninstallerRecordSeal(uint8_t* file, uint32_t program_size, uint32_t file_size);

// Reads the record at the end of file (size bytes): a new Script with the
// unscrambled copy (cursor at the start) in *result, and the list in *list
// (has_list 0 for an older record). Returns 1, or 0 with one log line saying
// why, leaving nothing allocated: no record, or a damaged list.
int UninstallRecordParse(const uint8_t* file, uint32_t size, Script** result, InstallRecord* list);

// The same for the file at path.
int UninstallRecordRead(const char* path, Script** result, InstallRecord* list);
