// The uninstaller's record: the list of what an installation made, its
// writer and its reader, beside each other so that they cannot drift.

#include "uninstall-record.h"

#include <cstdio>
#include <cstring>

#include "bramble-core.h"
#include "bramble-str.h"
#include "ffs.h"

namespace {

constexpr int TAG_SIZE = 4;                 // bytes of "FFS?" and of "FFL1"
constexpr int TRAILER_SIZE = 4;             // U at the very end
constexpr int LIST_FOOTER_SIZE = 12;        // L, the list's CRC-32 and "FFL1"
constexpr int ENTRY_FIXED_SIZE = 1 + 1 + 4 + 4 + 2;  // kind, flags, size, CRC, path length
constexpr int TEXT_LIMIT = EXPAND_PATH_SIZE - 1;      // longest text of the list

// Little-endian whatever the host's byte order.
uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Returns the position after the four bytes, so writes chain.
uint8_t* PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
    return at;
}

// A 2-byte little-endian length, then the bytes without a terminator; the text reader in ParseList
// takes this form back.
uint8_t* PutText(uint8_t* at, const char* text) {
    int length = StrLen(text);
    *at++ = static_cast<uint8_t>(length);
    *at++ = static_cast<uint8_t>(length >> 8);
    std::memcpy(at, text, static_cast<size_t>(length));
    return at + length;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The number of bytes of folder without its final separators.
int TrimmedLength(const char* folder) {
    int length = StrLen(folder);
    while (length > 0 && IsSeparator(folder[length - 1])) --length;
    return length;
}

// Grows the entry array by one slot and returns it, zero-filled.
RecordEntry* Append(InstallRecord* record) {
    if (record->count == record->capacity) {
        int capacity = record->capacity ? record->capacity * 2 : 16;
        auto* entries = static_cast<RecordEntry*>(MemoryAlloc(capacity * static_cast<int>(sizeof(RecordEntry))));
        if (record->count > 0) std::memcpy(entries, record->entries, record->count * sizeof(RecordEntry));
        if (record->entries != nullptr) MemoryFree(&record->entries, record->capacity * static_cast<int>(sizeof(RecordEntry)));
        record->entries = entries;
        record->capacity = capacity;
    }
    RecordEntry* entry = &record->entries[record->count++];
    std::memset(entry, 0, sizeof *entry);
    return entry;
}

// Only ASCII A to Z fold; every other byte compares exactly.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Path equality as the file system sees it (ASCII letter case folded),
// without the checked string calls: this runs once per written file.
bool SamePath(const char* a, const char* b) {
    // Stops at the first difference or at the end of a; the final comparison holds only if both
    // end at the same place.
    for (; *a && Folded(*a) == Folded(*b); ++a, ++b) {}
    return Folded(*a) == Folded(*b);
}

// Hashing the folded bytes gives paths that SamePath treats as equal the same hash, which the
// index lookup needs.
uint32_t PathHash(const char* path) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (; *path; ++path) hash = (hash ^ static_cast<uint8_t>(Folded(*path))) * 16777619u;
    return hash;
}

// Linear probing in a table whose size is a power of two, so the mask works; number + 1 is stored
// so that 0 marks an empty slot.
void IndexPut(InstallRecord* record, int number) {
    uint32_t mask = static_cast<uint32_t>(record->index_size - 1);
    uint32_t slot = PathHash(record->entries[number].path) & mask;
    while (record->index[slot] != 0) slot = (slot + 1) & mask;
    record->index[slot] = number + 1;
}

// Brings the index up to the entries, growing it to keep it at most half full.
void IndexUpdate(InstallRecord* record) {
    // Rebuilt when there are fewer than 2 * count + 2 slots: with 32 entries 66 exceeds 64, so the
    // index grows to 128, the first power of two from 64 reaching 4 * 32. indexed goes back to 0,
    // so every entry is put again.
    if (record->index_size < 2 * record->count + 2) {
        if (record->index != nullptr) MemoryFree(&record->index, record->index_size * static_cast<int>(sizeof(int)));
        int size = 64;
        while (size < 4 * record->count) size *= 2;
        record->index = static_cast<int*>(MemoryAlloc(size * static_cast<int>(sizeof(int))));
        record->index_size = size;
        record->indexed = 0;
    }
    for (; record->indexed < record->count; ++record->indexed) IndexPut(record, record->indexed);
}

// Probing ends at the first empty slot, and one always exists because IndexUpdate keeps the table
// at most half full.
RecordEntry* FindMutable(InstallRecord* record, const char* path) {
    IndexUpdate(record);
    uint32_t mask = static_cast<uint32_t>(record->index_size - 1);
    for (uint32_t slot = PathHash(path) & mask; record->index[slot] != 0; slot = (slot + 1) & mask) {
        RecordEntry* entry = &record->entries[record->index[slot] - 1];
        if (SamePath(entry->path, path)) return entry;
    }
    return nullptr;
}

// A full path the uninstaller may act on: a drive or a server, and no "..".
bool PathIsSafe(const char* path) {
    // A drive path needs a letter (| 0x20 folds its case), a colon and a backslash.
    bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\';
    // A server path needs two backslashes followed by a name that does not begin with a separator.
    bool server = path[0] == '\\' && path[1] == '\\' && path[2] && !IsSeparator(path[2]);
    if (!drive && !server) return false;
    for (const char* at = path; *at; ++at) {
        if (static_cast<unsigned char>(*at) < 0x20) return false;
    }
    // The part after "X:\" or "\\" goes through PathLeavesFolder, so a separator right after the
    // prefix or any ".." step rejects the path.
    return !PathLeavesFolder(path + (drive ? 3 : 2));
}

// Reads the list bytes [at, end) into list. Returns 0 with reason set when any
// rule is broken.
int ParseList(const uint8_t* at, const uint8_t* end, InstallRecord* list, const char** reason) {
    // Length, limit and remaining bytes are checked before copying; out needs limit + 1 bytes, and
    // a zero byte inside the text rejects it.
    auto text = [&](char* out, int limit) {
        if (end - at < 2) return false;
        int length = at[0] | at[1] << 8;
        at += 2;
        if (length > limit || end - at < length) return false;
        std::memcpy(out, at, static_cast<size_t>(length));
        out[length] = '\0';
        at += length;
        return std::memchr(out, '\0', static_cast<size_t>(length)) == nullptr;
    };
    *reason = "names";
    // reason is set before each stage, so a failure names the stage it stopped in.
    if (!text(list->company, SCRIPT_FIELD_SIZE - 1) || !text(list->product, SCRIPT_FIELD_SIZE - 1) ||
        !text(list->install_path, SCRIPT_FIELD_SIZE - 1)) {
        return 0;
    }
    *reason = "install folder";
    if (!PathIsSafe(list->install_path)) return 0;
    *reason = "count";
    if (end - at < 4) return 0;
    uint32_t count = ReadLe32(at);
    at += 4;
    // Every entry takes at least 12 bytes, so 100 remaining bytes allow at most 8 entries; a
    // larger count fails before anything is appended.
    if (count > static_cast<uint32_t>(end - at) / ENTRY_FIXED_SIZE) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        *reason = "entry";
        // The 10 fixed bytes before the path; the path's own 2-byte length is checked by text.
        if (end - at < ENTRY_FIXED_SIZE - 2) return 0;
        uint8_t kind = at[0];
        uint8_t flags = at[1];
        uint32_t size = ReadLe32(at + 2);
        uint32_t crc = ReadLe32(at + 6);
        at += ENTRY_FIXED_SIZE - 2;
        char path[EXPAND_PATH_SIZE];
        if (!text(path, TEXT_LIMIT)) return 0;
        // Only the two kinds and only the existed flag are accepted.
        if ((kind != RECORD_FILE && kind != RECORD_FOLDER) || (flags & ~RECORD_EXISTED) != 0) return 0;
        *reason = "path";
        if (!PathIsSafe(path)) return 0;
        RecordEntry* entry = Append(list);
        entry->kind = kind;
        entry->flags = flags;
        entry->size = size;
        entry->crc = crc;
        StrCopy(entry->path, path);
    }
    *reason = "length";
    // The entries must end exactly at the footer; bytes left over count as a "length" failure.
    return at == end;
}

}  // namespace

// A path already recorded, in any letter case, keeps its entry, kind and existed flag from the
// first call and only takes the new size and CRC. A new path is appended, flagged RECORD_EXISTED
// when existed is non-zero.
int RecordAddFile(InstallRecord* record, const char* path, int existed, uint32_t size, uint32_t crc) {
    CheckPointer(record);
    CheckPointer(path);
    if (StrLen(path) > TEXT_LIMIT) {
        LogPrintf("Path too long to record: '%.60s...'\n", path);
        return 0;
    }
    RecordEntry* entry = FindMutable(record, path);
    if (entry == nullptr) {
        entry = Append(record);
        entry->kind = RECORD_FILE;
        entry->flags = existed ? RECORD_EXISTED : 0;
        StrCopy(entry->path, path);
    }
    entry->size = size;
    entry->crc = crc;
    return 1;
}

// Trailing separators are dropped first, so "C:\App\" is recorded as "C:\App"; an empty result or
// a path already recorded returns 1 with nothing added.
int RecordAddFolder(InstallRecord* record, const char* path) {
    CheckPointer(record);
    CheckPointer(path);
    int length = TrimmedLength(path);
    if (length > TEXT_LIMIT) {
        LogPrintf("Path too long to record: '%.60s...'\n", path);
        return 0;
    }
    char folder[EXPAND_PATH_SIZE];
    std::memcpy(folder, path, static_cast<size_t>(length));
    folder[length] = '\0';
    if (length == 0 || FindMutable(record, folder) != nullptr) return 1;
    RecordEntry* entry = Append(record);
    entry->kind = RECORD_FOLDER;
    StrCopy(entry->path, folder);
    return 1;
}

const RecordEntry* RecordFind(const InstallRecord* record, const char* path) {
    CheckPointer(record);
    CheckPointer(path);
    // The const_cast is there because a lookup may bring the index up to date; the entries
    // themselves stay as they are.
    return FindMutable(const_cast<InstallRecord*>(record), path);
}

int RecordFree(InstallRecord* record) {
    CheckPointer(record);
    if (record->index != nullptr) MemoryFree(&record->index, record->index_size * static_cast<int>(sizeof(int)));
    if (record->entries != nullptr) MemoryFree(&record->entries, record->capacity * static_cast<int>(sizeof(RecordEntry)));
    // Zeroes every field, has_list included, so the record is empty and ready to be filled again.
    std::memset(record, 0, sizeof *record);
    return 1;
}

// Returns 1 for a name that would not stay below the folder it is joined to.
int PathLeavesFolder(const char* name) {
    CheckPointer(name);
    if (IsSeparator(name[0])) return 1;                   // the root of a drive, or a server
    if (name[0] && name[1] == ':') return 1;              // a drive
    for (const char* step = name; *step;) {
        const char* end = step;
        while (*end && !IsSeparator(*end)) ++end;
        // Windows drops trailing dots and blanks from a step: "... " is "..".
        bool parent = end - step >= 2 && step[0] == '.' && step[1] == '.';
        // A step counts as a parent when it starts with ".." and holds only dots and blanks: ".. "
        // and "..." count, "..a" does not.
        for (const char* at = step; parent && at < end; ++at) parent = *at == '.' || *at == ' ';
        if (parent) return 1;
        // Either slash separates steps; an empty step left by doubled separators matches nothing.
        step = *end ? end + 1 : end;
    }
    return 0;
}

// "C:\App" contains itself and "C:\App\bin" but not "C:\Apple", because the byte after the matched
// prefix must be the end or a separator; an empty or separator-only folder contains nothing.
int PathIsWithin(const char* path, const char* folder) {
    CheckPointer(path);
    CheckPointer(folder);
    int length = TrimmedLength(folder);
    if (length == 0 || !StrEqualNoCaseN(path, folder, length)) return 0;
    return path[length] == '\0' || IsSeparator(path[length]);
}

// Scans the whole text from its start, not from the cursor. Each matching command overwrites
// value, so the last one wins, and value stays empty when none matches; value needs
// SCRIPT_FIELD_SIZE bytes.
int RecordScriptSetting(const Script* script, const char* keyword, char* value) {
    CheckPointer(script);
    CheckPointer(keyword);
    CheckPointer(value);
    value[0] = '\0';
    const char* end = script->data + script->size;
    ScriptCommand command;
    // Resuming one byte past the mark visits each command once.
    for (const char* at = script->data; ScriptNextCommand(at, end, &command); at = command.mark + 1) {
        if (!StrEqualNoCase(command.keyword, keyword)) continue;
        int consumed = 0;
        ArgReadLine(command.arguments, value, SCRIPT_FIELD_SIZE, &consumed);
    }
    return 1;
}

// The key is "Company Product" below the Uninstall key. When EXPAND_PATH_SIZE - 1 characters are
// reached with more still to copy, it returns 0 with the cut key still terminated.
int UninstallEntryKey(const Script* script, char* key) {
    CheckPointer(script);
    CheckPointer(key);
    key[0] = '\0';
    const char* parts[] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", script->company_name, " ",
                           script->product_name};
    int length = 0;
    for (const char* part : parts) {
        for (; *part; ++part) {
            if (length == EXPAND_PATH_SIZE - 1) {
                key[length] = '\0';
                return 0;
            }
            key[length++] = *part;
        }
    }
    key[length] = '\0';
    return 1;
}

// Each byte is XORed with key byte i % key_length and the low byte of i ^ j; XOR twice restores
// it, so one call scrambles on writing and unscrambles on reading. For i 5 and key_length 3, j is
// 2 and the mask is key[2] ^ 7.
int ScriptScramble(uint8_t* data, int length, const char* key, int key_length) {
    CheckPointer(data);
    CheckPointer(key);
    SetSourcePos();
    Assert(key_length > 0, "Scramble key length %d\n", key_length);
    for (int i = 0; i < length; ++i) {
        int j = i % key_length;
        data[i] = static_cast<uint8_t>(data[i] ^ static_cast<uint8_t>(key[j]) ^ ((i ^ j) & 0xFF));
    }
    return 1;
}

// Must match what UninstallerRecordFill writes after the program: for a list, three 2-byte lengths
// with their texts, the 4-byte count, 12 bytes plus the path for each entry, and the 12-byte
// footer.
uint32_t UninstallerRecordSize(int script_size, const InstallRecord* list) {
    uint32_t size = UNINSTALLER_EXTRA + static_cast<uint32_t>(script_size);
    if (list == nullptr) return size;
    size += LIST_FOOTER_SIZE + 3 * 2 + StrLen(list->company) + StrLen(list->product) + StrLen(list->install_path) + 4;
    for (int i = 0; i < list->count; ++i) size += ENTRY_FIXED_SIZE + StrLen(list->entries[i].path);
    return size;
}

// buffer needs program_size plus UninstallerRecordSize bytes. After the program come the tag, the
// scrambled script, optionally the list with its length, CRC-32 and list tag, and last
// program_size, which is the tag's offset that UninstallRecordParse reads first.
int UninstallerRecordFill(uint8_t* buffer, uint32_t program_size, const char* script_text, int script_size,
                          const InstallRecord* list) {
    CheckPointer(buffer);
    CheckPointer(script_text);
    uint8_t* at = buffer + program_size;
    std::memcpy(at, UNINSTALLER_TAG, TAG_SIZE);
    at += TAG_SIZE;
    std::memcpy(at, script_text, static_cast<size_t>(script_size));
    ScriptScramble(at, script_size, SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH);
    at += script_size;
    if (list != nullptr) {
        uint8_t* start = at;
        at = PutText(at, list->company);
        at = PutText(at, list->product);
        at = PutText(at, list->install_path);
        at = PutLe32(at, static_cast<uint32_t>(list->count));
        for (int i = 0; i < list->count; ++i) {
            const RecordEntry& entry = list->entries[i];
            *at++ = entry.kind;
            *at++ = entry.flags;
            at = PutLe32(at, entry.size);
            at = PutLe32(at, entry.crc);
            at = PutText(at, entry.path);
        }
        uint32_t length = static_cast<uint32_t>(at - start);
        at = PutLe32(at, length);
        // The CRC covers the list from the company text to the last entry, not the length field
        // before it.
        at = PutLe32(at, Crc32(start, static_cast<int>(length)));
        std::memcpy(at, RECORD_LIST_TAG, TAG_SIZE);
        at += TAG_SIZE;
    }
    PutLe32(at, program_size);
    return 1;
}

namespace {

// The certificate table of a program signed with one certificate whose table
// ends the program; 0 for any other program.
int SignedTable(const uint8_t* program, uint32_t program_size, FfsCertificateTable* table) {
    long long head = program_size < static_cast<uint32_t>(FFS_PE_HEAD_SIZE) ? program_size : FFS_PE_HEAD_SIZE;
    if (!FfsFindCertificateTable(program, head, program_size, table)) return 0;
    // The table must end exactly where the program ends and hold at least 8 bytes.
    if (static_cast<long long>(table->offset) + table->size != program_size || table->size < 8) return 0;
    // One certificate: its length, rounded up to the alignment, is the table.
    uint32_t length = ReadLe32(program + table->offset);
    // Were the alignment 8, a length of 1234 rounds to 1240, so only a table of exactly 1240 bytes
    // qualifies; any further certificate would make the table larger.
    uint32_t rounded = (length + FFS_CERTIFICATE_ALIGN - 1) / FFS_CERTIFICATE_ALIGN * FFS_CERTIFICATE_ALIGN;
    return length >= 8 && rounded == table->size;
}

// The PE checksum: the 16-bit sum of the file with carries folded in, the
// checksum field itself counted as zero, plus the file's length.
uint32_t PeChecksum(const uint8_t* file, uint32_t size, uint32_t checksum_at) {
    uint64_t sum = 0;
    for (uint32_t at = 0; at < size; at += 2) {
        if (at >= checksum_at && at < checksum_at + 4) continue;
        uint32_t word = file[at] | (at + 1 < size ? file[at + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum) + size;
}

}  // namespace

// Were the alignment 8, a record ending at 1005 needs (8 - 5) % 8 = 3 bytes, and an end already
// aligned needs 0 rather than a full step. A program without a single certificate ending it gets
// none.
uint32_t UninstallerRecordPadding(const uint8_t* program, uint32_t program_size, uint32_t record_size) {
    CheckPointer(program);
    FfsCertificateTable table;
    if (!SignedTable(program, program_size, &table)) return 0;
    uint32_t end = program_size + record_size;
    return (FFS_CERTIFICATE_ALIGN - end % FFS_CERTIFICATE_ALIGN) % FFS_CERTIFICATE_ALIGN;
}

// growth covers record and padding; the directory size and the certificate's own length both grow
// by it, so the table again ends the file. The checksum comes last because it covers those new
// values. Returns 0, with nothing changed, for an unsigned program or an unaligned size.
int UninstallerRecordSeal(uint8_t* file, uint32_t program_size, uint32_t file_size) {
    CheckPointer(file);
    FfsCertificateTable table;
    if (!SignedTable(file, program_size, &table) || file_size % FFS_CERTIFICATE_ALIGN != 0) return 0;
    uint32_t growth = file_size - program_size;
    PutLe32(file + table.directory_at + 4, table.size + growth);
    PutLe32(file + table.offset, ReadLe32(file + table.offset) + growth);
    PutLe32(file + table.checksum_at, PeChecksum(file, file_size, table.checksum_at));
    return 1;
}

int UninstallRecordParse(const uint8_t* file, uint32_t size, Script** result, InstallRecord* list) {
    CheckPointer(result);
    CheckPointer(list);
    if (size > 0) CheckPointer(file);
    // The list is emptied first, so every failure leaves it empty; a Script is made only on
    // success.
    RecordFree(list);
    if (size < TAG_SIZE + TRAILER_SIZE) {
        LogPrintf("Uninstall record missing (file of %u bytes)\n", size);
        return 0;
    }
    uint32_t tag = ReadLe32(file + size - TRAILER_SIZE);
    // The trailer holds the tag's offset, the program's size; the tag must leave room for itself
    // and the trailer, so a 1000-byte file allows offsets up to 992.
    if (tag > size - TAG_SIZE - TRAILER_SIZE || std::memcmp(file + tag, UNINSTALLER_TAG, TAG_SIZE) != 0) {
        LogPrintf("Uninstall record missing (no tag at %u)\n", tag);
        return 0;
    }
    uint32_t script_end = size - TRAILER_SIZE;
    uint32_t script_start = tag + TAG_SIZE;
    // A list is looked for only when the footer fits and the list tag sits just before the
    // trailer; otherwise everything between tag and trailer is script.
    if (script_end - script_start >= LIST_FOOTER_SIZE &&
        std::memcmp(file + script_end - TAG_SIZE, RECORD_LIST_TAG, TAG_SIZE) == 0) {
        uint32_t footer = script_end - LIST_FOOTER_SIZE;
        uint32_t length = ReadLe32(file + footer);
        uint32_t crc = ReadLe32(file + footer + 4);
        const char* reason = "size";
        // The list's length must fit between the script's start and the footer, and its CRC must
        // match; has_list is set once both pass, before the entries are parsed.
        if (length <= footer - script_start && Crc32(file + footer - length, static_cast<int>(length)) == crc) {
            list->has_list = 1;
            if (ParseList(file + footer - length, file + footer, list, &reason)) {
                script_end = footer - length;
                reason = nullptr;
            }
        } else if (length <= footer - script_start) {
            reason = "checksum";
        }
        if (reason != nullptr) {
            LogPrintf("Uninstall record damaged (%s)\n", reason);
            RecordFree(list);
            return 0;
        }
    }
    uint32_t script_size = script_end - script_start;
    if (script_size >= static_cast<uint32_t>(MEMORY_MAXIMUM)) {
        LogPrintf("Uninstall record missing (script of %u bytes)\n", script_size);
        RecordFree(list);
        return 0;
    }
    // Unscrambled in the Script's own copy: the file's bytes stay as they are.
    ScriptFromText(result, reinterpret_cast<const char*>(file + script_start), static_cast<int>(script_size));
    ScriptScramble(reinterpret_cast<uint8_t*>((*result)->data), static_cast<int>(script_size), SCRAMBLE_KEY,
                   SCRAMBLE_KEY_LENGTH);
    return 1;
}

int UninstallRecordRead(const char* path, Script** result, InstallRecord* list) {
    CheckPointer(path);
    CheckPointer(result);
    CheckPointer(list);
    // The whole file is read into memory and parsed; the buffer is freed afterwards since the
    // Script and list hold their own copies.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        LogPrintf("Unable to open '%s'\n", path);
        return 0;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || size >= MEMORY_MAXIMUM || std::fseek(file, 0, SEEK_SET) != 0) {
        LogPrintf("Unable to read '%s'\n", path);
        std::fclose(file);
        return 0;
    }
    // An empty file still gets a 1-byte allocation; the parse then reports the record missing.
    int bytes = size > 0 ? static_cast<int>(size) : 1;
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(bytes));
    int ok = std::fread(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!ok) {
        LogPrintf("Unable to read '%s'\n", path);
    } else {
        ok = UninstallRecordParse(buffer, static_cast<uint32_t>(size), result, list);
    }
    MemoryFree(&buffer, bytes);
    return ok;
}
