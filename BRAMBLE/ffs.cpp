// The FFS archive reader: locating the archive in its file, the directory and
// its probing search, turbo reading, and loading entries through the method-1
// and method-2 decoders, with plain files as the fallback when none is open.

#include "ffs.h"

#include <bit>
#include <cstdarg>
#include <cstring>

#include "bramble-core.h"
#include "bramble-str.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"
#include "platform.h"

namespace {

static_assert(std::endian::native == std::endian::little && sizeof(FfsEntry) == FFS_ENTRY_SIZE,
              "the directory is read straight into FfsEntry records");
static_assert(2 * uint64_t{FFS_ENTRY_MAXIMUM} + (1u << 20) <= uint64_t{MEMORY_MAXIMUM},
              "the tracked heap holds an entry's stored and decoded bytes at once");

// 16.16 fixed point of the directory search.
constexpr int64_t FIXED_ONE = 65536;
constexpr int64_t FIXED_HALF = 0x8000;

constexpr int REASON_SIZE = 160;  // bytes kept of the last reason, terminator included

// Bytes of the archive read from the file at once: one read brings the
// records and data of many small entries (or the whole directory), and a
// read at least this large goes straight into the caller's memory.
constexpr int WINDOW_SIZE = 64 * 1024;

// Bytes of stored data read from the file at once while an entry is decoded
// in pieces: at least one whole method-1 op, and large enough that the
// decoding, not the calls, sets the pace.
constexpr int PIECE_INPUT = 128 * 1024;
static_assert(PIECE_INPUT >= CMP1_INPUT_MINIMUM && PIECE_INPUT >= CMP2_INPUT_MINIMUM,
              "the input buffer holds what either decoder needs at once");

// The entry open for reading in pieces (FfsOpenEntry to FfsCloseEntry).
struct Pieces {
    int open;                // 1 while an entry is open
    FfsMethod method;
    uint32_t hash;           // for the reasons
    uint32_t size;           // bytes the entry decodes to
    uint32_t delivered;      // bytes handed out
    long long next_stored;   // file offset of the next stored byte to read
    uint32_t stored_left;    // stored bytes not yet read from the file
    std::FILE* plain;        // the plain file read when no archive is open
    uint8_t* input;          // Reader::input while a compressed entry is open
    int in_index, in_length; // input[in_index .. in_length) not yet consumed
};

// The archive's bytes held in memory and the reader's own file position. The
// C library's buffering is off: each read is one system read, and a seek is
// made only when the file does not stand where that read begins. The bytes
// are static, so that opening allocates nothing for them.
struct Window {
    long long start;     // file offset of bytes[0]
    int length;          // bytes held from start; 0 while no archive is open
    long long position;  // where the reader's next read begins
    long long system;    // where the file stands (-1: unknown, so seek first)
    uint8_t bytes[WINDOW_SIZE];
};

// The reader's state: the one archive of the process (open while its directory
// is non-null), its window, the entry open for reading in pieces and the last
// reason it gave for a failure.
struct Reader {
    FfsArchive archive;
    char reason[REASON_SIZE];  // last failure line without its "\n"; "" when none
    Window window;
    Pieces pieces;
    uint8_t* input;  // PIECE_INPUT bytes from the tracked heap, made by the first compressed
                     // entry opened and kept while the archive is open
};
Reader reader;
FfsArchive& archive = reader.archive;
Window& window = reader.window;

// Logs a failure line (format ends in "\n") and keeps it, without the line
// feed, for FfsLastReason. Returns 0, so that callers can return it.
int Refuse(const char* format, ...) BRAMBLE_PRINTF(1, 2);
int Refuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(reader.reason, sizeof reader.reason, format, args);
    va_end(args);
    LogPrintf("%s", reader.reason);
    size_t length = std::strlen(reader.reason);
    if (length > 0 && reader.reason[length - 1] == '\n') reader.reason[length - 1] = '\0';
    return 0;
}

uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// ---- File primitives on the archive's handle ------------------------------
// With no archive open, file_size and the position are 0: no byte is read.

// Reads n bytes at offset straight from the file into buffer. Returns how
// many arrived (fewer only at the end of the file or on an error).
uint32_t SystemRead(long long offset, void* buffer, uint32_t n) {
    if (window.system != offset && !FfsFileSeek(archive.file, offset)) {
        window.system = -1;
        return 0;
    }
    uint32_t got = static_cast<uint32_t>(std::fread(buffer, 1, n, archive.file));
    window.system = got == n ? offset + n : -1;
    return got;
}

// Reads n bytes at the reader's position and moves past them: from the window
// where it holds them, else by one system read, into the window for a small
// read and straight into buffer for a large one. Succeeds only when all n
// bytes arrive; nothing is read for bytes the file cannot hold.
int FileRead(void* buffer, uint32_t n) {
    if (n > archive.file_size - window.position) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // Unsigned, so that a position in front of the window is outside it too.
        unsigned long long at = static_cast<unsigned long long>(window.position - window.start);
        if (at < static_cast<unsigned>(window.length)) {
            uint32_t part = window.length - static_cast<uint32_t>(at);
            if (part > n) part = n;
            std::memcpy(out, window.bytes + at, part);
            out += part;
            n -= part;
            window.position += part;
        } else if (n >= WINDOW_SIZE) {
            if (SystemRead(window.position, out, n) != n) return 0;
            window.position += n;
            n = 0;
        } else {
            long long left = archive.file_size - window.position;
            window.length = static_cast<int>(
                SystemRead(window.position, window.bytes, left < WINDOW_SIZE ? static_cast<uint32_t>(left) : WINDOW_SIZE));
            if (window.length == 0) return 0;
            window.start = window.position;
        }
    }
    return 1;
}

// Moves the reader's position; the file itself moves at the next system read.
int FileSeek(long long offset) {
    if (offset < 0 || offset > archive.file_size) return 0;
    window.position = offset;
    return 1;
}

// Reads n bytes and returns to where it started (from the window, mostly).
int FilePeek(void* buffer, uint32_t n) {
    long long start = window.position;
    int read = FileRead(buffer, n);
    window.position = start;
    return read;
}

int FileReadLe32(uint32_t* value) {
    uint8_t bytes[4];
    if (!FileRead(bytes, 4)) return 0;
    *value = ReadLe32(bytes);
    return 1;
}

// Bytes from the reader's position to the end of the file.
long long FileRemaining() { return archive.file_size - window.position; }

// Closes the file and releases the directory; the decoders are left alone.
void CloseArchive() {
    if (archive.file != nullptr) std::fclose(archive.file);
    if (archive.directory != nullptr) MemoryFree(&archive.directory, archive.directory_bytes);
    if (reader.input != nullptr) MemoryFree(&reader.input, PIECE_INPUT);
    archive = FfsArchive{};
    window.length = 0;
    window.position = 0;
}

// ---- The steps of opening -----------------------------------------------------

// Opens path unbuffered (the window buffers) and measures it; the reader's
// position is offset 0. The only tell of the archive's life.
int OpenFile(const char* path) {
    archive.file = std::fopen(path, "rb");
    if (archive.file == nullptr) return Refuse("Couldn't open flat file '%s'!\n", path);
    std::setvbuf(archive.file, nullptr, _IONBF, 0);
    if (std::fseek(archive.file, 0, SEEK_END) != 0 || (archive.file_size = FfsFileTell(archive.file)) < 0) {
        return Refuse("Couldn't open flat file '%s'!\n", path);
    }
    window.system = archive.file_size;
    return 1;
}

// The trailer that ends at end: its value when it names an offset in front
// of itself where the tag "FFS!" stands. *value is 0 when it cannot be read.
int TrailerAt(long long end, uint32_t* value) {
    *value = 0;
    if (end < 4 || !FileSeek(end - 4) || !FileReadLe32(value)) return 0;
    char magic[FFS_TAG_SIZE] = {};
    return *value != 0 && *value < end - 4 && FileSeek(*value) && FileRead(magic, FFS_TAG_SIZE) &&
           std::memcmp(magic, FFS_MAGIC, FFS_TAG_SIZE) == 0;
}

// Where the archive's trailer ends: the end of the file, or for a signed
// program (a certificate table that ends the file) the table's start. The
// padding a signer puts in front of the table (zeros, fewer than
// FFS_CERTIFICATE_ALIGN) is skipped when the trailer right in front of the
// table does not name an archive; *end is then the first candidate that
// does, else the table's start.
long long TrailerEnd() {
    uint8_t head[FFS_PE_HEAD_SIZE];
    long long head_length = archive.file_size < FFS_PE_HEAD_SIZE ? archive.file_size : FFS_PE_HEAD_SIZE;
    FfsCertificateTable table = {};
    if (!FileSeek(0) || !FileRead(head, static_cast<uint32_t>(head_length)) ||
        !FfsFindCertificateTable(head, head_length, archive.file_size, &table) ||
        table.offset + static_cast<long long>(table.size) != archive.file_size) {
        return archive.file_size;
    }
    uint32_t value = 0;
    for (int padding = 0; padding < FFS_CERTIFICATE_ALIGN && padding < static_cast<long long>(table.offset); ++padding) {
        uint8_t byte = 0;
        if (padding > 0 && (!FileSeek(table.offset - padding) || !FileRead(&byte, 1) || byte != 0)) break;
        if (TrailerAt(table.offset - padding, &value)) return table.offset - padding;
    }
    return table.offset;
}

// Leaves the file just past the header's tag: at offset 0 for a bare archive,
// else where the trailer points.
int LocateHeader(const char* path) {
    char magic[FFS_TAG_SIZE] = {};
    if (FileRead(magic, FFS_TAG_SIZE) && std::memcmp(magic, FFS_MAGIC, FFS_TAG_SIZE) == 0) return 1;
    long long end = TrailerEnd();
    uint32_t trailer = 0;
    if (TrailerAt(end, &trailer)) return 1;
    if (trailer == 0 || trailer >= end) return Refuse("File '%s' doesn't contain FFS data!\n", path);
    return Refuse("FFS Does not contain proper tag (Read %d from %d)!!!\n", static_cast<int>(trailer),
                  static_cast<int>(end - 4));
}

// Reads count, check and flags; a header cut short reads as zeros, which the
// check refuses.
int ReadHeader() {
    uint32_t count = 0, check = 0, flags = 0;
    if (!FileReadLe32(&count) || !FileReadLe32(&check) || !FileReadLe32(&flags)) count = check = 0;
    if (count != ~check) {
        return Refuse("FFS: CMatch Fail %d != %d\n", static_cast<int>(count), static_cast<int>(~check));
    }
    archive.count = count;
    archive.flags = flags;
    return 1;
}

// Reads the directory in one read, after making sure the file holds all of it
// and the tracked heap can: a larger one could only end in the fatal report.
int ReadDirectory() {
    long long directory_size = static_cast<long long>(archive.count) * FFS_ENTRY_SIZE;
    if (directory_size > FileRemaining()) return Refuse("FFS: Directory cut short (%u entries)\n", archive.count);
    if (directory_size > FFS_ENTRY_MAXIMUM) return Refuse("FFS: Directory too large (%u entries)\n", archive.count);
    archive.directory_bytes = archive.count > 0 ? static_cast<int>(directory_size) : FFS_ENTRY_SIZE;
    archive.directory = static_cast<FfsEntry*>(MemoryAlloc(archive.directory_bytes));
    // The records are stored exactly as FfsEntry lies in memory.
    if (!FileRead(archive.directory, static_cast<uint32_t>(directory_size))) {
        return Refuse("FFS: Directory cut short (%u entries)\n", archive.count);
    }
    return 1;
}

// ---- Entries ---------------------------------------------------------------

FfsMethod MethodOf(const uint8_t* data, uint32_t length) {
    if (length >= CMP1_TAG_SIZE && std::memcmp(data, CMP1_TAG, CMP1_TAG_SIZE) == 0) return FFS_METHOD_1;
    if (length >= CMP2_TAG_SIZE && std::memcmp(data, CMP2_TAG, CMP2_TAG_SIZE) == 0) return FFS_METHOD_2;
    return FFS_METHOD_STORED;
}

// The decoded size a compressed entry of stored bytes announces in its header
// (data holds at least the first length of them). A header that is cut short
// or announces no bytes at all is unreadable. Sizes that cannot be real are
// refused before anyone allocates them: for method 2, more than its stored
// bytes can decode to (either method). (Loading whole holds its own limit, FFS_ENTRY_MAXIMUM.)
int CompressedSize(uint32_t hash, FfsMethod method, const uint8_t* data, uint32_t length, uint32_t stored,
                   uint32_t* size) {
    static_assert(CMP1_HEADER_SIZE == CMP2_HEADER_SIZE, "one header length for both methods");
    int decoded = 0;
    int got = 0;
    if (length >= CMP1_HEADER_SIZE) {
        got = method == FFS_METHOD_1 ? Cmp1GetSize(data, &decoded) : Cmp2GetSize(data, &decoded);
    }
    if (!got || decoded <= 0) {
        return Refuse("Unable to get size from compressed data type %d\n", static_cast<int>(method));
    }
    // The decoder logs its own line first.
    if (method == FFS_METHOD_2 && !Cmp2GetSizeChecked(data, static_cast<int>(stored), &decoded)) {
        return Refuse("FFS: Entry %x too large (%d bytes decoded from %u stored)\n", hash, decoded, stored);
    }
    if (method == FFS_METHOD_1 && decoded > Cmp1LargestSize(stored)) {
        return Refuse("FFS: Entry %x too large (%d bytes decoded from %u stored)\n", hash, decoded, stored);
    }
    *size = static_cast<uint32_t>(decoded);
    return 1;
}

}  // namespace

int FfsFindCertificateTable(const uint8_t* head, long long head_length, long long file_size,
                            FfsCertificateTable* table) {
    SetSourcePos();
    AssertPointer(head);
    SetSourcePos();
    AssertPointer(table);
    // Offsets of the PE format: the DOS header's pointer to the PE header; in
    // that, the signature, the file header (20 bytes, the optional header's
    // size at 16) and the optional header, whose magic tells PE32 from PE32+
    // and so where the directory count and the directories begin.
    constexpr long long kPeOffsetAt = 0x3C;
    constexpr long long kFileHeaderSize = 20;
    constexpr long long kOptionalSizeAt = 16;
    constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
    constexpr uint32_t kSecurityDirectory = 4;  // index among the data directories
    constexpr long long kDirectorySize = 8;     // bytes: address, size
    if (head_length > file_size) head_length = file_size;
    if (head_length > FFS_PE_HEAD_SIZE) head_length = FFS_PE_HEAD_SIZE;
    auto fits = [&](long long offset, long long length) { return offset >= 0 && offset + length <= head_length; };
    auto le16 = [&](long long offset) { return static_cast<uint16_t>(head[offset] | head[offset + 1] << 8); };

    if (!fits(0, kPeOffsetAt + 4) || head[0] != 'M' || head[1] != 'Z') return 0;
    long long pe = ReadLe32(head + kPeOffsetAt);
    if (!fits(pe, 4 + kFileHeaderSize + 2) || std::memcmp(head + pe, "PE\0\0", 4) != 0) return 0;
    long long optional = pe + 4 + kFileHeaderSize;
    long long optional_size = le16(pe + 4 + kOptionalSizeAt);
    uint16_t magic = le16(optional);
    long long count_at = magic == kPe32 ? 92 : magic == kPe32Plus ? 108 : -1;
    if (count_at < 0 || !fits(optional, optional_size) || count_at + 4 > optional_size) return 0;
    uint32_t directories = ReadLe32(head + optional + count_at);
    long long security = optional + count_at + 4 + kSecurityDirectory * kDirectorySize;
    if (directories <= kSecurityDirectory || security + kDirectorySize > optional + optional_size) return 0;
    uint32_t offset = ReadLe32(head + security);
    uint32_t size = ReadLe32(head + security + 4);
    if (size == 0 || offset == 0 || offset + static_cast<long long>(size) > file_size) return 0;
    table->offset = offset;
    table->size = size;
    table->directory_at = static_cast<uint32_t>(security);
    table->checksum_at = static_cast<uint32_t>(optional + 64);  // CheckSum, in PE32 and PE32+ alike
    return 1;
}

// Offsets past 2 GB need the 64-bit calls (long is 32 bits on Win32). The
// C library of Windows has them as positions (fpos_t is a 64-bit offset
// there), with no wrapper code in the program.
int FfsFileSeek(std::FILE* file, long long offset) {
#ifdef _WIN32
    fpos_t position = offset;
    return fsetpos(file, &position) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

long long FfsFileTell(std::FILE* file) {
#ifdef _WIN32
    fpos_t position = 0;
    return fgetpos(file, &position) == 0 ? position : -1;
#else
    return ftello(file);
#endif
}

const FfsArchive* FfsGetArchive() { return archive.directory != nullptr ? &archive : nullptr; }

int FfsReadAt(long long offset, void* buffer, uint32_t n) {
    long long position = window.position;
    int read = archive.directory != nullptr && FileSeek(offset) && FileRead(buffer, n);
    window.position = position;
    return read;
}

const char* FfsLastReason() { return reader.reason; }

int FfsInit(const char* path) {
    SetSourcePos();
    AssertPointer(path);
    Cmp1Init();
    Cmp2Init();
    // A second opening replaces the first; the directory is sized anew.
    FfsCloseEntry();
    CloseArchive();
    reader.reason[0] = '\0';
    if (!OpenFile(path) || !LocateHeader(path) || !ReadHeader() || !ReadDirectory()) {
        CloseArchive();
        return 0;
    }
    // The reader now stands at the first entry record, where turbo reading starts.
    archive.next_record = window.position;
    LogPrintf("Flat/Fast File System Initialized...\n");
    return 1;
}

int FfsRemove() {
    FfsCloseEntry();
    CloseArchive();
    Cmp2Remove();
    Cmp1Remove();
    LogPrintf("Flat/Fast File System Removed...\n");
    return 1;
}

int FfsHashNameWithFlags(const char* name, uint32_t flags, uint32_t* hash) {
    SetSourcePos();
    AssertPointer(name);
    SetSourcePos();
    AssertPointer(hash);
    char work[FFS_NAME_MAX];
    int length = 0;
    while (name[length] != '\0') {
        if (++length >= FFS_NAME_MAX) return 0;
    }
    std::memcpy(work, name, length + 1);
    if (flags & FFS_NOCASE) StrUpper(work);
    *hash = Crc32(work, length);
    return 1;
}

int FfsNameHash(const char* name, uint32_t* hash) {
    return FfsHashNameWithFlags(name, archive.directory != nullptr ? archive.flags : 0, hash);
}

int FfsSearchDirectory(const FfsEntry* directory, uint32_t count, uint32_t hash, FfsEntry* out) {
    // index and step in 64 bits: the step is index * 65536 in 16.16 fixed point.
    int64_t index = count / 2;
    int64_t step = (index * FIXED_ONE + FIXED_HALF) / 2;
    while (step > 0) {
        // Outside the directory, probes compare as a hash below (before the
        // start) or above (past the end) every stored one, and read nothing.
        bool greater;
        if (index < 0) {
            greater = true;
        } else if (index >= count) {
            greater = false;
        } else if (directory[index].hash == hash) {
            *out = directory[index];
            return 1;
        } else {
            greater = hash > directory[index].hash;
        }
        int64_t move = (step + FIXED_HALF) / FIXED_ONE;
        // Once the rounded move is 0 the index stays put and every further
        // probe gives the same miss.
        if (move == 0) return 0;
        index += greater ? move : -move;
        step /= 2;
    }
    return 0;
}

int FfsFindEntry(uint32_t hash, FfsEntry* out) {
    SetSourcePos();
    AssertPointer(out);
    if (archive.directory == nullptr) return 0;
    return FfsSearchDirectory(archive.directory, archive.count, hash, out);
}

int FfsSeekEntry(uint32_t hash, uint32_t* stored_size) {
    SetSourcePos();
    AssertPointer(stored_size);
    if (archive.directory == nullptr) return 0;
    uint32_t size = 0;
    uint32_t found = 0;
    long long record = -1;
    bool turbo_hit = false;
    if (archive.flags & FFS_TURBO) {
        // Only a record where the last entry ended is read by turbo: at any
        // other position (inside an entry's data, say) the 8 bytes there are
        // data, even when they happen to spell the hash and a size.
        record = window.position;
        turbo_hit = record == archive.next_record && FileReadLe32(&found) && found == hash && FileReadLe32(&size);
        // The next request was not the next stored entry: search from now on.
        if (!turbo_hit) archive.flags &= ~FFS_TURBO;
    }
    if (!turbo_hit) {
        FfsEntry entry;
        if (!FfsFindEntry(hash, &entry)) return 0;
        found = 0;
        if (!FileSeek(entry.offset) || !FileReadLe32(&found) || found != hash) {
            return Refuse("FFS: Pos Fail %x != %x\n", hash, found);
        }
        if (!FileReadLe32(&size)) return Refuse("FFS: Entry cut short (%x)\n", hash);
        record = entry.offset;
    }
    // The claim is checked against the file before anyone allocates for it.
    if (size > FileRemaining()) return Refuse("FFS: Entry cut short (%x)\n", hash);
    archive.next_record = record + FFS_RECORD_SIZE + size;
    *stored_size = size;
    return size != 0;
}

int FfsInspect(uint32_t hash, FfsEntryInfo* info) {
    SetSourcePos();
    AssertPointer(info);
    uint32_t stored = 0;
    if (!FfsSeekEntry(hash, &stored)) return 0;
    // Only the bytes the entry has are looked at: a short plain entry at the
    // end of the file is still measurable.
    uint8_t head[FFS_PEEK_SIZE] = {};
    uint32_t head_length = stored < FFS_PEEK_SIZE ? stored : FFS_PEEK_SIZE;
    if (!FilePeek(head, head_length)) return Refuse("Unable to peek into compressed data\n");
    info->method = MethodOf(head, head_length);
    info->stored_size = stored;
    if (info->method == FFS_METHOD_STORED) {
        info->decoded_size = stored;
        return 1;
    }
    return CompressedSize(hash, info->method, head, head_length, stored, &info->decoded_size);
}

int FfsGetSize(const char* name, uint32_t* size) {
    SetSourcePos();
    AssertPointer(name);
    SetSourcePos();
    AssertPointer(size);
    reader.reason[0] = '\0';
    if (archive.directory == nullptr) {
        long long length = PlatformFileSize(name);
        if (length < 0 || length > UINT32_MAX) return 0;
        *size = static_cast<uint32_t>(length);
        return 1;
    }
    uint32_t hash = 0;
    FfsEntryInfo info;
    if (!FfsNameHash(name, &hash) || !FfsInspect(hash, &info)) return 0;
    *size = info.decoded_size;
    return 1;
}

int FfsLoad(const char* name, void* buffer, uint32_t size) {
    SetSourcePos();
    AssertPointer(name);
    SetSourcePos();
    AssertPointer(buffer);
    reader.reason[0] = '\0';
    if (archive.directory == nullptr) {
        std::FILE* file = std::fopen(name, "rb");
        if (file == nullptr) return 0;
        size_t got = size > 0 ? std::fread(buffer, 1, size, file) : 0;
        std::fclose(file);
        if (got != size) {
            return Refuse("Unable to read from file '%s'\n", name);
        }
        return 1;
    }
    uint32_t hash = 0;
    if (!FfsNameHash(name, &hash)) return 0;
    return FfsLoadByHash(hash, buffer, size);
}

// ---- Reading one entry in pieces ---------------------------------------------------

namespace {

Pieces& pieces = reader.pieces;

// Puts the reader at the entry's next stored byte, wherever another call
// (FfsGetSize between pieces) left it.
int PiecesSeek() { return FileSeek(pieces.next_stored); }

// Reads the next stored bytes behind the unconsumed ones in the input.
int PiecesRefill() {
    int keep = pieces.in_length - pieces.in_index;
    std::memmove(pieces.input, pieces.input + pieces.in_index, static_cast<size_t>(keep));
    pieces.in_index = 0;
    pieces.in_length = keep;
    uint32_t room = static_cast<uint32_t>(PIECE_INPUT - keep);
    uint32_t n = pieces.stored_left < room ? pieces.stored_left : room;
    if (n == 0) return 1;
    if (!PiecesSeek() || !FileRead(pieces.input + keep, n)) return 0;
    pieces.next_stored += n;
    pieces.stored_left -= n;
    pieces.in_length += static_cast<int>(n);
    return 1;
}

// Fills the piece with n bytes of a stored entry.
int PiecesStored(uint8_t* piece, uint32_t n) {
    if (pieces.plain != nullptr) return std::fread(piece, 1, n, pieces.plain) == n;
    if (!PiecesSeek() || !FileRead(piece, n)) return 0;
    pieces.next_stored += n;
    return 1;
}

// Fills the piece with n decoded bytes of a compressed entry; 0 when the
// decoder refused the stream (it logged why) or the file ran short.
int PiecesDecoded(uint8_t* piece, uint32_t n, int* file_short) {
    uint32_t done = 0;
    while (done < n) {
        int minimum = pieces.method == FFS_METHOD_1 ? CMP1_INPUT_MINIMUM : CMP2_INPUT_MINIMUM;
        if (pieces.in_length - pieces.in_index < minimum && pieces.stored_left > 0 && !PiecesRefill()) {
            *file_short = 1;
            return 0;
        }
        int final = pieces.stored_left == 0;
        int consumed = 0, produced = 0;
        const uint8_t* in = pieces.input + pieces.in_index;
        int in_length = pieces.in_length - pieces.in_index;
        int capacity = static_cast<int>(n - done);
        int ok = pieces.method == FFS_METHOD_1
                     ? Cmp1Continue(in, in_length, final, piece + done, capacity, &consumed, &produced)
                     : Cmp2Continue(in, in_length, final, piece + done, capacity, &consumed, &produced);
        if (!ok) return 0;
        pieces.in_index += consumed;
        done += static_cast<uint32_t>(produced);
        // With the whole stream in hand a decoder always makes progress; a
        // stall would mean a stream it neither decodes nor refuses.
        if (consumed == 0 && produced == 0 && final) {
            LogPrintf("Decoder made no progress\n");
            return 0;
        }
    }
    return 1;
}

// Opens the archive's entry with hash for reading in pieces (the entry
// before it closed already). Returns 1, or 0 when it is missing (silently) or
// damaged (with the reason).
int OpenByHash(uint32_t hash) {
    FfsEntryInfo info;
    if (!FfsInspect(hash, &info)) return 0;
    pieces.hash = hash;
    pieces.method = info.method;
    pieces.size = info.decoded_size;
    pieces.next_stored = window.position;
    pieces.stored_left = info.stored_size;
    if (info.method != FFS_METHOD_STORED) {
        if (info.stored_size > static_cast<uint32_t>(FFS_ENTRY_FORMAT_MAXIMUM)) {
            return Refuse("FFS: Entry %x too large (%u bytes stored, at most %d)\n", hash, info.stored_size,
                          FFS_ENTRY_FORMAT_MAXIMUM);
        }
        if (reader.input == nullptr) reader.input = static_cast<uint8_t*>(MemoryAlloc(PIECE_INPUT));
        pieces.input = reader.input;
        pieces.in_index = pieces.in_length = 0;
        int decoded = 0;
        int stored = static_cast<int>(info.stored_size);
        int begun = PiecesRefill() && (info.method == FFS_METHOD_1
                                           ? Cmp1Begin(pieces.input, stored, &decoded)
                                           : Cmp2Begin(pieces.input, stored, &decoded));
        if (!begun || static_cast<uint32_t>(decoded) != info.decoded_size) {
            pieces.input = nullptr;
            return Refuse("Failed to decompress file\n");
        }
        pieces.in_index = CMP1_HEADER_SIZE;
    }
    pieces.open = 1;
    return 1;
}

}  // namespace

int FfsOpenEntry(const char* name, uint32_t* size) {
    SetSourcePos();
    AssertPointer(name);
    SetSourcePos();
    AssertPointer(size);
    FfsCloseEntry();
    reader.reason[0] = '\0';
    if (archive.directory == nullptr) {
        long long length = PlatformFileSize(name);
        if (length < 0) return 0;
        if (length > FFS_ENTRY_FORMAT_MAXIMUM) {
            return Refuse("FFS: File '%s' too large (%lld bytes, at most %d)\n", name, length,
                          FFS_ENTRY_FORMAT_MAXIMUM);
        }
        pieces.plain = std::fopen(name, "rb");
        if (pieces.plain == nullptr) return 0;
        pieces.method = FFS_METHOD_STORED;
        pieces.size = static_cast<uint32_t>(length);
        pieces.open = 1;
    } else {
        uint32_t hash = 0;
        if (!FfsNameHash(name, &hash) || !OpenByHash(hash)) return 0;
    }
    *size = pieces.size;
    return 1;
}

int FfsReadEntry(void* buffer, uint32_t capacity, uint32_t* got) {
    SetSourcePos();
    AssertPointer(got);
    *got = 0;
    reader.reason[0] = '\0';
    if (!pieces.open) return Refuse("FFS: No entry open\n");
    uint32_t n = pieces.size - pieces.delivered;
    if (capacity < n) n = capacity;
    if (n == 0) return 1;
    SetSourcePos();
    AssertPointer(buffer);
    uint8_t* piece = static_cast<uint8_t*>(buffer);
    int file_short = 0;
    int ok = pieces.method == FFS_METHOD_STORED ? PiecesStored(piece, n) : PiecesDecoded(piece, n, &file_short);
    if (!ok) {
        uint32_t at = pieces.delivered;
        FfsCloseEntry();
        if (file_short || pieces.method == FFS_METHOD_STORED) {
            return Refuse("FFS: Entry cut short (%x) after %u bytes\n", pieces.hash, at);
        }
        return Refuse("Failed to decompress file\n");
    }
    pieces.delivered += n;
    *got = n;
    return 1;
}

int FfsCloseEntry() {
    if (pieces.plain != nullptr) std::fclose(pieces.plain);
    // A stream left half decoded ends with the entry.
    if (pieces.open && pieces.method == FFS_METHOD_1 && pieces.delivered < pieces.size) Cmp1Remove();
    FfsMethod method = pieces.method;
    uint32_t hash = pieces.hash;
    pieces = Pieces{};
    pieces.method = method;  // kept for the reason of a failed read
    pieces.hash = hash;
    return 1;
}

int FfsLoadByHash(uint32_t hash, void* buffer, uint32_t size) {
    SetSourcePos();
    AssertPointer(buffer);
    FfsCloseEntry();
    reader.reason[0] = '\0';
    // Loading whole is reading the entry in one piece: each decoder's loop
    // exists once in a program, for both.
    if (!OpenByHash(hash)) return 0;
    uint32_t decoded = pieces.size;
    FfsMethod method = pieces.method;
    if (decoded > FFS_ENTRY_MAXIMUM) {
        FfsCloseEntry();
        return Refuse("FFS: Entry %x too large to load whole (%u bytes decoded, at most %u)\n", hash, decoded,
                      FFS_ENTRY_MAXIMUM);
    }
    if (decoded != size) {
        FfsCloseEntry();
        if (method == FFS_METHOD_STORED) {
            return Refuse("Incompatible sizes (%d != %d)\n", static_cast<int>(decoded), static_cast<int>(size));
        }
        return Refuse("Memory size not the same for compressed (%d != %d)\n", static_cast<int>(decoded),
                      static_cast<int>(size));
    }
    uint32_t got = 0;
    int ok = FfsReadEntry(buffer, size, &got);
    FfsCloseEntry();
    return ok;
}
