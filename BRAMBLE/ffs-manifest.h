// The archive's integrity manifest: one stored entry, under a name no author
// can give a file, that holds the CRC-32 of the stored bytes of every other
// entry. The packer builds it; the installer checks the open archive against
// it in one pass over the file, without decoding anything, before it writes.
#pragma once

#include <cstdint>

// ---- Entry format -------------------------------------------------------------
// Stored as it is (never compressed), little-endian:
//   FFS_MANIFEST_TAG (4 bytes), item count N (4),
//   N items of (entry hash, CRC-32 of the entry's stored bytes), 8 bytes each,
//   sorted by hash with no hash twice,
//   CRC-32 of everything before it (4).
// The manifest covers the archive's entries only: the program in front of an
// appended archive (which branding changes after packing) is not part of it.

// '?' cannot stand in a Windows file name, so no payload file is called this.
constexpr const char FFS_MANIFEST_NAME[] = "?ffs-manifest?";
constexpr char FFS_MANIFEST_TAG[4] = {'F', 'F', 'M', '!'};
constexpr int FFS_MANIFEST_HEAD_SIZE = 8;  // bytes: tag, count
constexpr int FFS_MANIFEST_ITEM_SIZE = 8;  // bytes: hash, CRC-32
constexpr int FFS_MANIFEST_TAIL_SIZE = 4;  // bytes: CRC-32 of the rest

// What the manifest says about one entry.
struct FfsManifestItem {
    uint32_t hash;  // FfsHashNameWithFlags of the entry's name, with the archive's flags
    uint32_t crc;   // Crc32 of the entry's stored bytes (compressed or not)
};

// Bytes of a manifest of count items (0 when count is too large for one entry).
uint32_t FfsManifestSize(uint32_t count);

// Sorts items by hash and writes the manifest entry into out, which holds
// exactly FfsManifestSize(count) bytes. Returns 1, or 0 when two items share
// a hash, count is too large, or size is not the manifest's size.
int FfsManifestBuild(FfsManifestItem* items, uint32_t count, void* out, uint32_t size);

// Checks the open archive (FfsInit) against its manifest: every directory entry
// other than the manifest is listed in it, every listed entry is in the
// directory, and each entry's record and stored bytes are in the file with the
// listed CRC-32. Reads each entry once in file order through the reader's
// buffer without moving the reader, so that turbo reading still starts at the
// first entry.
// Returns 1 when the archive is sound, with *present 1, or when it has no
// manifest, with *present 0 (such an archive is used as it is). Returns 0 with
// one log line saying why when the archive is damaged or none is open.
int FfsManifestVerify(int* present);

// The reason the last FfsManifestVerify gave for refusing the archive (the
// log line without its line feed), "" after a pass.
const char* FfsManifestLastReason();
