// The FFS archive reader ("Flat/Fast File System"): opens the archive appended
// to a program (or a bare archive file), finds entries by the CRC-32 of their
// name and hands out their decoded bytes; with no archive open, the same calls
// read plain files from disk.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- File format ------------------------------------------------------------
// Header (16 bytes): "FFS!", count, ~count, flags. Then count FfsEntry records
// sorted by hash, then the entry records (hash, stored size, data) in the same
// order without gaps. An appended archive ends its file with a 4-byte trailer
// holding the header's absolute offset (a signed program: see below). All numbers little-endian, offsets
// absolute within the containing file.

enum : uint32_t {
    FFS_TURBO = 1,       // entries may be read in stored order without a search
    FFS_NOCASE = 2,      // names are upper-cased (ASCII) before hashing
    FFS_COMPRESSED = 4,  // written by the packer when it compressed; not tested
};

// The tags that open the archive header and the uninstaller's record; every
// reader and writer compares against these.
constexpr char FFS_MAGIC[4] = {'F', 'F', 'S', '!'};
constexpr char FFS_UNINSTALL_TAG[4] = {'F', 'F', 'S', '?'};
constexpr int FFS_TAG_SIZE = 4;  // bytes of either tag

constexpr int FFS_HEADER_SIZE = 16;       // bytes: magic, count, check, flags
constexpr int FFS_ENTRY_SIZE = 8;         // bytes of one directory record
constexpr int FFS_RECORD_SIZE = 8;        // bytes before an entry's data: hash, stored size
constexpr int FFS_NAME_MAX = 320;         // name buffer, terminator included (319 characters)
constexpr uint32_t FFS_MAX_ENTRIES = 65535;  // the largest directory the packer writes
constexpr int FFS_PEEK_SIZE = 16;         // bytes of entry data looked at to tell its method

// The largest entry the format holds, in bytes, whatever its method: the
// headers of both compressed methods state the decoded size as a signed
// 32-bit number that must be positive (method 2 stores its complement), so
// 2^31 - 1 bytes is the most a compressed entry can decode to; stored entries
// are held to the same limit, so that every method can take every entry and
// a reader handing out sizes as int is never wrong. The packer refuses larger
// files with this reason; reading in pieces handles entries up to it.
constexpr int FFS_ENTRY_FORMAT_MAXIMUM = 0x7FFFFFFF;

// The largest entry the installer can load whole (FfsLoad), in bytes decoded.
// Loading reads the entry in one piece into the caller's buffer of the
// decoded bytes, from the tracked heap, whose limit MEMORY_MAXIMUM
// (bramble-core.h) is 256 MiB; half of it, less one MiB for the directory,
// the script and the rest, leaves room for a second buffer beside it (the
// uninstaller is loaded and then written with its record). FfsLoad refuses
// larger entries before anything is read; read them in pieces
// (FfsOpenEntry) instead.
constexpr uint32_t FFS_ENTRY_MAXIMUM = 127u << 20;

// How an entry's data is stored, told by its first four bytes.
enum FfsMethod : int {
    FFS_METHOD_STORED = 0,  // the file's bytes unchanged
    FFS_METHOD_1 = 1,       // CMP1_TAG stream (ffs-cmp1)
    FFS_METHOD_2 = 2,       // CMP2_TAG stream (ffs-cmp2)
};

// One directory record, exactly as stored.
struct FfsEntry {
    uint32_t hash;    // FfsNameHash of the entry's name
    uint32_t offset;  // absolute file offset of the entry record
};

// The one open archive of the process. It is open exactly when directory is
// non-null.
struct FfsArchive {
    std::FILE* file;         // the containing file, binary, read-only, unbuffered (the reader
                             // buffers it and keeps its own position)
    long long file_size;     // bytes in the containing file
    uint32_t count;          // entries in the directory
    uint32_t flags;          // FFS_* as read; FFS_TURBO is cleared by the first turbo miss
    FfsEntry* directory;     // count records from the tracked heap
    int directory_bytes;     // size the directory was allocated with
    long long next_record;   // the only offset turbo reads a record at: the first record
                             // after opening, then the end of the last entry found
};

// ---- Signed programs ------------------------------------------------------------
// A signature (Authenticode) is a certificate table that the signer appends
// to the program, padded with zeros to a multiple of 8 bytes first, and names
// in the PE security directory (its "address" is a file offset). The reader
// of a signed setup program finds the archive's trailer in front of the table
// and of that padding, instead of at the end of the file.

// The bytes at the start of a file in which its PE headers must lie for the
// certificate table to be found (the headers of a program take 1 KB or less).
constexpr int FFS_PE_HEAD_SIZE = 4096;
// Alignment of the certificate table: a signer pads with up to 7 zero bytes.
constexpr int FFS_CERTIFICATE_ALIGN = 8;

// The certificate table that a PE program's security directory names.
struct FfsCertificateTable {
    uint32_t offset;        // file offset of the table
    uint32_t size;          // bytes of the table
    uint32_t directory_at;  // file offset of the security directory's entry (address, size)
    uint32_t checksum_at;   // file offset of the optional header's checksum
};

// Reads the security directory from head, the first head_length bytes of a
// file of file_size bytes. Returns 1 with *table when the file is a PE
// program (PE32 or PE32+) whose headers lie within head and whose security
// directory names a non-empty table that lies within the file. Returns 0 for
// anything else: no program, no table, or headers, offsets or sizes that do
// not fit the file (nothing outside head is read, whatever the headers say).
int FfsFindCertificateTable(const uint8_t* head, long long head_length, long long file_size,
                            FfsCertificateTable* table);

// ---- The interface the installer uses ----------------------------------------

// Opens the archive inside the file at path (at offset 0, or where the file's
// last four bytes point; in a signed program, the four bytes in front of its
// certificate table and the table's alignment padding). Starts both decoders first, whatever the outcome.
// An archive still open from an earlier call is closed first. Returns 1, or 0
// with one log line saying why; a failed call leaves no archive open.
int FfsInit(const char* path);

// Closes the archive (if open) and ends both decoders. Always returns 1.
int FfsRemove();

// The number of bytes FfsLoad will produce for name: the decoded size of a
// compressed entry, the stored size of a plain one, or the size of the file
// called name when no archive is open. Returns 1, or 0 when name cannot be
// measured (not found: silently; damaged entry: with a log line).
int FfsGetSize(const char* name, uint32_t* size);

// Fills buffer with exactly size bytes of the named entry (or plain file when
// no archive is open); size must be what FfsGetSize reported. Returns 1, or 0
// with a log line; a failed load leaves the archive usable.
int FfsLoad(const char* name, void* buffer, uint32_t size);

// ---- Reading one entry in pieces ----------------------------------------------
// For entries of any size up to FFS_ENTRY_FORMAT_MAXIMUM: the caller's memory
// is one piece, whatever the entry's size. One entry is open at a time; the
// reader keeps its own file position, so FfsGetSize between pieces is
// harmless, while FfsLoad and FfsOpenEntry close the open entry (they share
// the decoders). Memory from the tracked heap: 128 KB of stored input, made
// by the first compressed entry opened and kept until the archive is closed,
// and while a method-1 entry is open the decoder's 192 KB; method 2 decodes in
// the state made by FfsInit. The bytes handed out equal those FfsLoad gives
// for the entry. Entries read in stored order, each to its end, keep turbo
// reading on.

// Opens the named entry (or, with no archive open, the plain file of that
// name) and reports the number of bytes it decodes to in *size, exactly what
// FfsGetSize reports. Closes an entry still open first. Returns 1, or 0 when
// the entry cannot be read: not found (no log line, as FfsGetSize), damaged
// header or stored bytes past the end of the file (the reasons of
// FfsGetSize), a plain file larger than FFS_ENTRY_FORMAT_MAXIMUM ("FFS: File
// '%s' too large (%lld bytes, at most %d)"), or a compressed entry whose
// decoder refuses its header (the decoder's line, then "Failed to decompress
// file"). No entry is open after a failure.
int FfsOpenEntry(const char* name, uint32_t* size);

// Hands out the open entry's next bytes: min(capacity, bytes left) of them
// into buffer, *got their number (0 once the entry is all handed out, which
// is no failure). Returns 1, or 0 with *got 0 and a log line, after which the
// entry is closed and the bytes handed out before must be thrown away: no
// entry open ("FFS: No entry open"), stored bytes missing from the file
// ("FFS: Entry cut short (%x) after %u bytes", the hash and the bytes handed
// out before), or a stream found damaged on the way (the decoder's own line,
// then "Failed to decompress file"): a method-2 stream whose symbols read past
// its end, any method-1 refusal (unknown opcode, a copy reaching before the
// start, writing past the decoded size, no end marker). A method-2 stream
// damaged in a way that does not run out gives wrong bytes, as FfsLoad does.
// A failed call's reason is FfsLastReason. buffer may be null when capacity
// is 0.
int FfsReadEntry(void* buffer, uint32_t capacity, uint32_t* got);

// Closes the open entry, if any, and releases what it held. Always returns 1.
int FfsCloseEntry();

// ---- Inside the module (exposed for the packer and the tests) -----------------

// Seek to an absolute offset (1, or 0 on failure) and tell the offset (-1 on
// failure), with 64-bit offsets on every platform: an archive may pass 2 GB.
int FfsFileSeek(std::FILE* file, long long offset);
long long FfsFileTell(std::FILE* file);

// The archive now open, or null.
const FfsArchive* FfsGetArchive();

// Reads n bytes at offset in the open archive's file through the reader's
// buffer, leaving the reader's position alone (turbo reading goes on where it
// was). Returns 1, or 0 when no archive is open or the bytes are not all in
// the file.
int FfsReadAt(long long offset, void* buffer, uint32_t n);

// The reason the last failing FfsInit, FfsGetSize or FfsLoad logged, without
// its line feed ("" when it logged none: a name not found, an empty entry).
// A decoder's own line comes before the reader's "Failed to decompress
// file" in the log and is not kept. The text lives until the next such call.
const char* FfsLastReason();

// CRC-32 of name, upper-cased first when flags has FFS_NOCASE. Returns 0 for
// a name of FFS_NAME_MAX characters or more, which no entry can have.
int FfsHashNameWithFlags(const char* name, uint32_t flags, uint32_t* hash);

// The archive's name hash: FfsHashNameWithFlags with the open archive's flags
// (none when no archive is open).
int FfsNameHash(const char* name, uint32_t* hash);

// The probing search with a halving step in 16.16 fixed point over a directory
// sorted by hash. Probes outside 0..count-1 count as misses and read nothing.
// Finds every present hash for counts up to FFS_MAX_ENTRIES.
int FfsSearchDirectory(const FfsEntry* directory, uint32_t count, uint32_t hash, FfsEntry* out);

// FfsSearchDirectory on the open archive's directory.
int FfsFindEntry(uint32_t hash, FfsEntry* out);

// Positions the file at the data of the entry with hash (by turbo reading,
// when the file stands where the last entry found ends, or through the
// directory) and reports its stored size. Returns 0 when the entry is missing,
// empty, or damaged: its stored bytes run past the end of the file or exceed
// FFS_ENTRY_MAXIMUM (checked before anyone allocates for them).
int FfsSeekEntry(uint32_t hash, uint32_t* stored_size);

// What an entry holds, as FfsGetSize finds out: its method, stored size and
// the size it decodes to. Leaves the file at the entry's data.
struct FfsEntryInfo {
    FfsMethod method;
    uint32_t stored_size;   // bytes of data in the archive
    uint32_t decoded_size;  // bytes FfsLoad produces
};
int FfsInspect(uint32_t hash, FfsEntryInfo* info);

// Reads, decodes and size-checks the entry with hash into buffer.
int FfsLoadByHash(uint32_t hash, void* buffer, uint32_t size);
