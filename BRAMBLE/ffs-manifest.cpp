// The integrity manifest: building the entry for the packer, and checking the
// open archive's entries against it in one pass over the file.

#include "ffs-manifest.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bramble-core.h"
#include "ffs.h"

namespace {

// Bytes read from the file per call while the stored bytes are summed: large
// enough that the CRC, not the calls, sets the pace.
constexpr int READ_CHUNK = 64 * 1024;

// The largest manifest: one item per entry of the largest directory.
constexpr uint32_t MAX_ITEMS = FFS_MAX_ENTRIES;

// The last check's reason for refusing the archive, without its line feed.
char last_reason[160];

// Logs a refusal (format ends in "\n") and keeps it for FfsManifestLastReason.
// Returns 0, so that callers can return it.
int Refuse(const char* format, ...) BRAMBLE_PRINTF(1, 2);
int Refuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_reason, sizeof last_reason, format, args);
    va_end(args);
    LogPrintf("%s", last_reason);
    size_t length = std::strlen(last_reason);
    if (length > 0 && last_reason[length - 1] == '\n') last_reason[length - 1] = '\0';
    return 0;
}

uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Everything one check holds: where it reads in the archive's file, and the
// blocks taken from the tracked heap (released by Release on every path).
// The file is read through the reader (FfsReadAt), which stays where it was.
struct Check {
    long long file_size = 0;
    long long position = 0;       // offset of the next byte the check reads
    uint8_t* manifest = nullptr;  // the manifest entry's stored bytes
    int manifest_bytes = 0;
    FfsEntry* order = nullptr;    // the directory sorted by offset
    int order_bytes = 0;
    uint8_t* chunk = nullptr;     // READ_CHUNK bytes
};

void Release(Check* check) {
    if (check->manifest != nullptr) MemoryFree(&check->manifest, check->manifest_bytes);
    if (check->order != nullptr) MemoryFree(&check->order, check->order_bytes);
    if (check->chunk != nullptr) MemoryFree(&check->chunk, READ_CHUNK);
}

int Read(Check* check, void* buffer, uint32_t n) {
    if (!FfsReadAt(check->position, buffer, n)) return 0;
    check->position += n;
    return 1;
}

// Reads the record at entry.offset and checks that it belongs to entry and
// that its stored bytes lie inside the file; leaves the check at the data.
int ReadRecord(Check* check, const FfsEntry& entry, uint32_t* stored_size) {
    uint8_t record[FFS_RECORD_SIZE];
    check->position = entry.offset;  // FfsReadAt refuses offsets outside the file
    if (!Read(check, record, FFS_RECORD_SIZE)) {
        return Refuse("FFS: Entry %08x cut short\n", entry.hash);
    }
    if (ReadLe32(record) != entry.hash) {
        return Refuse("FFS: Pos Fail %x != %x\n", entry.hash, ReadLe32(record));
    }
    *stored_size = ReadLe32(record + 4);
    if (*stored_size > check->file_size - check->position) {
        return Refuse("FFS: Entry %08x cut short\n", entry.hash);
    }
    return 1;
}

// Loads and checks the manifest entry: its size fits count directory entries,
// its tag, its item count and its own CRC.
int LoadManifest(Check* check, const FfsEntry& entry, uint32_t directory_count) {
    uint32_t stored = 0;
    if (!ReadRecord(check, entry, &stored)) return 0;
    if (stored != FfsManifestSize(directory_count - 1)) {
        return Refuse("FFS: Manifest lists the wrong number of entries (%u bytes for %u entries)\n", stored,
                      directory_count - 1);
    }
    check->manifest_bytes = static_cast<int>(stored);
    check->manifest = static_cast<uint8_t*>(MemoryAlloc(check->manifest_bytes));
    if (!Read(check, check->manifest, stored)) return Refuse("FFS: Manifest cut short\n");
    const uint8_t* bytes = check->manifest;
    uint32_t body = stored - FFS_MANIFEST_TAIL_SIZE;
    if (std::memcmp(bytes, FFS_MANIFEST_TAG, 4) != 0 || ReadLe32(bytes + 4) != directory_count - 1 ||
        Crc32(bytes, static_cast<int>(body)) != ReadLe32(bytes + body)) {
        return Refuse("FFS: Manifest damaged\n");
    }
    return 1;
}

// The listed CRC of hash, by binary search over the sorted items.
int FindItem(const Check& check, uint32_t count, uint32_t hash, uint32_t* crc) {
    const uint8_t* items = check.manifest + FFS_MANIFEST_HEAD_SIZE;
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint32_t found = ReadLe32(items + middle * FFS_MANIFEST_ITEM_SIZE);
        if (found == hash) {
            *crc = ReadLe32(items + middle * FFS_MANIFEST_ITEM_SIZE + 4);
            return 1;
        }
        if (found < hash) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return 0;
}

// Sums the stored bytes of every entry but the manifest in file order and
// compares each sum with its item.
int CheckEntries(Check* check, const FfsArchive& archive, uint32_t manifest_hash) {
    // Directory hashes strictly ascending: with the counts equal and every
    // hash listed, the directory and the manifest then name the same entries.
    for (uint32_t i = 1; i < archive.count; i++) {
        if (archive.directory[i].hash <= archive.directory[i - 1].hash) {
            return Refuse("FFS: Directory out of order at entry %u\n", i);
        }
    }
    check->order_bytes = static_cast<int>(archive.count * FFS_ENTRY_SIZE);
    check->order = static_cast<FfsEntry*>(MemoryAlloc(check->order_bytes));
    std::memcpy(check->order, archive.directory, check->order_bytes);
    std::sort(check->order, check->order + archive.count,
              [](const FfsEntry& a, const FfsEntry& b) { return a.offset < b.offset; });
    check->chunk = static_cast<uint8_t*>(MemoryAlloc(READ_CHUNK));

    for (uint32_t i = 0; i < archive.count; i++) {
        const FfsEntry& entry = check->order[i];
        if (entry.hash == manifest_hash) continue;
        uint32_t listed = 0;
        if (!FindItem(*check, archive.count - 1, entry.hash, &listed)) {
            return Refuse("FFS: Entry %08x is not in the manifest\n", entry.hash);
        }
        uint32_t left = 0;
        if (!ReadRecord(check, entry, &left)) return 0;
        uint32_t crc = 0;
        while (left > 0) {
            uint32_t piece = left < READ_CHUNK ? left : READ_CHUNK;
            if (!Read(check, check->chunk, piece)) {
                return Refuse("FFS: Entry %08x cut short\n", entry.hash);
            }
            crc = Crc32Update(crc, check->chunk, static_cast<int>(piece));
            left -= piece;
        }
        if (crc != listed) {
            return Refuse("FFS: Entry %08x damaged (CRC %08x, manifest %08x)\n", entry.hash, crc, listed);
        }
    }
    return 1;
}

}  // namespace

uint32_t FfsManifestSize(uint32_t count) {
    if (count > MAX_ITEMS) return 0;
    return FFS_MANIFEST_HEAD_SIZE + count * FFS_MANIFEST_ITEM_SIZE + FFS_MANIFEST_TAIL_SIZE;
}

int FfsManifestBuild(FfsManifestItem* items, uint32_t count, void* out, uint32_t size) {
    SetSourcePos();
    AssertPointer(out);
    if (count > 0) {
        SetSourcePos();
        AssertPointer(items);
    }
    if (count > MAX_ITEMS || size != FfsManifestSize(count)) return 0;
    std::sort(items, items + count, [](const FfsManifestItem& a, const FfsManifestItem& b) { return a.hash < b.hash; });
    for (uint32_t i = 1; i < count; i++) {
        if (items[i].hash == items[i - 1].hash) return 0;
    }
    uint8_t* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, FFS_MANIFEST_TAG, 4);
    WriteLe32(bytes + 4, count);
    for (uint32_t i = 0; i < count; i++) {
        WriteLe32(bytes + FFS_MANIFEST_HEAD_SIZE + i * FFS_MANIFEST_ITEM_SIZE, items[i].hash);
        WriteLe32(bytes + FFS_MANIFEST_HEAD_SIZE + i * FFS_MANIFEST_ITEM_SIZE + 4, items[i].crc);
    }
    uint32_t body = size - FFS_MANIFEST_TAIL_SIZE;
    WriteLe32(bytes + body, Crc32(bytes, static_cast<int>(body)));
    return 1;
}

const char* FfsManifestLastReason() { return last_reason; }

int FfsManifestVerify(int* present) {
    SetSourcePos();
    AssertPointer(present);
    *present = 0;
    last_reason[0] = '\0';
    const FfsArchive* archive = FfsGetArchive();
    if (archive == nullptr) {
        return Refuse("FFS: No archive open to check\n");
    }
    // A plain walk rather than the probing search: a directory damaged out of
    // order must not hide the manifest and pass as an archive without one.
    uint32_t manifest_hash = 0;
    if (!FfsHashNameWithFlags(FFS_MANIFEST_NAME, archive->flags, &manifest_hash)) return 1;
    const FfsEntry* manifest_entry = nullptr;
    for (uint32_t i = 0; i < archive->count && manifest_entry == nullptr; i++) {
        if (archive->directory[i].hash == manifest_hash) manifest_entry = &archive->directory[i];
    }
    if (manifest_entry == nullptr) return 1;
    *present = 1;

    Check check;
    check.file_size = archive->file_size;
    int sound = LoadManifest(&check, *manifest_entry, archive->count) &&
                CheckEntries(&check, *archive, manifest_hash);
    Release(&check);
    if (sound) LogPrintf("FFS: Manifest checked, %u entries sound\n", archive->count - 1);
    return sound;
}
