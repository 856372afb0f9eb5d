// Diagnostics, the debug log, fatal reports, the library lock, command-line
// arguments, the tracked heap with its quick-memory arena, and Crc32. All OS
// services come through platform.h, so this file builds for Linux and Windows.
#include "bramble-core.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bramble-str.h"
#include "platform.h"

namespace {

// How this file names itself in position lines.
constexpr const char* kCoreFile = "..\\..\\BRAMBLE\\bramble-core";
constexpr const char* kVersion = "0.30";
constexpr const char* kDefaultLogName = "debug.log";

constexpr int kLogPathSize = 320;  // bytes, terminator included
constexpr int kLogLineSize = 4096; // characters, terminator not included

// Everything the log and the fatal reports share, under the library lock.
struct DebugState {
    uint32_t flags = 0;                   // LOG_* bits; 0 means logging is off
    char log_path[kLogPathSize] = {};     // program directory + log file name
    char line[kLogLineSize + 1] = {};     // the shared log line buffer
    PlatformLockHandle lock = nullptr;    // null before DebugInit, after DebugRemove
    const char* source_file = nullptr;    // last SetSourcePos; null before the first
    int source_line = 0;
    void (*fatal_end)() = nullptr;        // called once before a fatal report exits
};
DebugState debug;

int IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

// The report behind Abort and a failing Assert: the box with the message, the
// log text with its prefix, the position line, one lock level released, then
// exit code 1. A message that did not fit in the buffer is reported again as
// too large, once the truncated one has been shown.
[[noreturn]] void FatalReport(const char* caption, const char* prefix, const char* format, va_list args) {
    int prefix_length = std::snprintf(debug.line, sizeof debug.line, "%s", prefix);
    int message_length = std::vsnprintf(debug.line + prefix_length, sizeof debug.line - prefix_length, format, args);
    if (message_length < 0) {
        debug.line[prefix_length] = '\0';
        message_length = 0;
    }
    int length = prefix_length + message_length;

    PlatformFatalBox(debug.line + prefix_length, caption);
    LogWrite(debug.line);
    const char* source_file = debug.source_file ? debug.source_file : "";
    std::snprintf(debug.line, sizeof debug.line, "       (%s/%d)\n", source_file, debug.source_line);
    LogWrite(debug.line);
    Unlock();

    if (length > kLogLineSize) {
        SetSourcePos(kCoreFile, __LINE__);
        Abort("Last string too large (%d)\n", length);
    }
    if (void (*fatal_end)() = debug.fatal_end) {
        debug.fatal_end = nullptr;
        fatal_end();
    }
    std::exit(1);
}

}  // namespace

// ---- Diagnostic switches and start-up ----------------------------------------

uint32_t DebugFlags() { return debug.flags; }

int DebugSwitches(const char* command_line, uint32_t* flags) {
    uint32_t found = 0;
    if (command_line) {
        if (std::strstr(command_line, "-debug")) found = LOG_FILE | LOG_VERBOSE;
        if (std::strstr(command_line, "-window")) found |= LOG_WINDOW;
        if (std::strstr(command_line, "-append")) found |= LOG_APPEND;
    }
    if (flags) *flags = found;
    return 1;
}

int DebugInit(const char* log_name, uint32_t flags) {
    return DebugInitFrom(PlatformCommandLine(), log_name, flags);
}

namespace {

// The rest of start-up once the log path is known: the console, the emptied
// log file and the banner, as the flags say.
int DebugStart(uint32_t flags) {
    if (flags) {
        if (flags & LOG_WINDOW) PlatformConsoleOpen(debug.log_path);
        if ((flags & LOG_FILE) && !(flags & LOG_APPEND)) {
            if (FILE* file = std::fopen(debug.log_path, "wt")) std::fclose(file);
        }
        if (flags & LOG_VERBOSE) LogPrintf("Bramble v%s\n", kVersion);
    }
    return 1;
}

}  // namespace

int DebugInitPath(const char* log_path, uint32_t flags) {
    LockCreate();
    debug.flags = flags;
    if (!log_path || !log_path[0] || std::strlen(log_path) >= static_cast<size_t>(kLogPathSize)) {
        debug.log_path[0] = '\0';
        SetSourcePos(kCoreFile, __LINE__);
        Abort("No log path was specified!\n");
    }
    std::strcpy(debug.log_path, log_path);
    return DebugStart(flags);
}

int DebugInitFrom(const char* command_line, const char* log_name, uint32_t flags) {
    LockCreate();
    debug.flags = flags;

    // The log lands beside the program: argument 0 cut after its last path
    // separator (a bare program name leaves the current directory). Windows
    // takes '/' as a separator too, so both are cut at.
    if (!GetArg(command_line, 0, debug.log_path, kLogPathSize)) {
        SetSourcePos(kCoreFile, __LINE__);
        Abort("No starting path was specified on commandline!\n");
    }
    int directory = 0;
    for (int i = 0; debug.log_path[i]; ++i)
        if (debug.log_path[i] == '\\' || debug.log_path[i] == '/') directory = i + 1;
    debug.log_path[directory] = '\0';

    const char* name = (log_name && std::strlen(log_name) >= 2) ? log_name : kDefaultLogName;
    if (directory + std::strlen(name) >= static_cast<size_t>(kLogPathSize)) {
        debug.log_path[0] = '\0';
        SetSourcePos(kCoreFile, __LINE__);
        Abort("No starting path was specified on commandline!\n");
    }
    std::strcat(debug.log_path, name);
    return DebugStart(flags);
}

const char* DebugLogPath() { return debug.log_path; }

FatalEndHook SetFatalEndHook(FatalEndHook hook) {
    FatalEndHook previous = debug.fatal_end;
    debug.fatal_end = hook;
    return previous;
}

int DebugRemove() {
    LockClose();
    return 1;
}

// ---- The log ---------------------------------------------------------------------

int LogWrite(const char* text) {
    if (debug.flags & LOG_WINDOW) PlatformConsoleWrite(text, static_cast<int>(std::strlen(text)));
    if (debug.flags & LOG_FILE) {
        // Opened and closed for every text, so that the log survives a crash.
        // A log file that cannot be opened loses the text silently.
        if (FILE* file = std::fopen(debug.log_path, "at+")) {
            std::fputs(text, file);
            std::fclose(file);
        }
    }
    return 1;
}

int LogPrintf(const char* format, ...) {
    if (!debug.flags) return 1;
    Lock();
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(debug.line, sizeof debug.line, format, args);
    va_end(args);
    if (length < 0) {
        debug.line[0] = '\0';
        length = 0;
    }
    LogWrite(debug.line);
    Unlock();
    if (length > kLogLineSize) {
        SetSourcePos(kCoreFile, __LINE__);
        Abort("Last string too large (%d)\n", length);
    }
    return length;
}

int LogSection(const char* name) {
    if (!debug.flags) return 1;
    Lock();
    // A named line is 80 wide with its leading "\n", a closing line 79; both
    // are padded with '=' or cut to that width.
    const int width = name ? 80 : 79;
    int length = name ? std::snprintf(debug.line, sizeof debug.line, "\n====[%s]", name)
                      : std::snprintf(debug.line, sizeof debug.line, "====");
    if (length < 0) length = 0;
    for (int i = length; i < width; ++i) debug.line[i] = '=';
    debug.line[width] = '\n';
    debug.line[width + 1] = '\0';
    LogWrite(debug.line);
    Unlock();
    return 1;
}

// ---- Source positions and fatal reports ------------------------------------------

int SetSourcePos(const char* file, int line) {
    Lock();
    return SetSourcePosNoLock(file, line);
}

int SetSourcePos(SourceLocation where) {
    return SetSourcePos(where.file_name(), static_cast<int>(where.line()));
}

int CheckPointer(const void* pointer, SourceLocation where) {
    SetSourcePos(where);
    return AssertPointer(pointer);
}

int SetSourcePosNoLock(const char* file, int line) {
    debug.source_file = file ? file : "";
    debug.source_line = line;
    return 1;
}

void Abort(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FatalReport("Internal error, program exiting...", "\n\nABORT: ", format, args);
}

int Assert(int condition, const char* format, ...) {
    if (condition) {
        Unlock();
        return 1;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "\n\nASSERT(%d): ", condition);
    va_list args;
    va_start(args, format);
    FatalReport("Assert failed, program exiting...", prefix, format, args);
}

int AssertPointer(const void* pointer) {
    return Assert(pointer != nullptr, "Pointer is NULL\n");
}

// ---- The library lock ----------------------------------------------------------------

int LockCreate() {
    if (!debug.lock) debug.lock = PlatformLockCreate();
    return 1;
}

int Lock() {
    PlatformLockTake(debug.lock);
    return 1;
}

int Unlock() {
    PlatformLockRelease(debug.lock);
    return 1;
}

int LockClose() {
    PlatformLockHandle lock = debug.lock;
    debug.lock = nullptr;
    PlatformLockClose(lock);
    return 1;
}

// ---- Command-line arguments ----------------------------------------------------------

const char* FindArg(const char* command_line, int n, int* passed) {
    SetSourcePos(kCoreFile, __LINE__);
    AssertPointer(command_line);

    const unsigned char* p = reinterpret_cast<const unsigned char*>(command_line);
    while (IsBlank(*p)) ++p;
    if (!*p) {
        // An empty or blank text has an argument 0 that is empty.
        if (passed) *passed = 0;
        return n == 0 ? reinterpret_cast<const char*>(p) : nullptr;
    }
    int count = 0;
    bool quoted = false;
    while (*p) {
        if (!quoted && IsBlank(*p)) {
            while (IsBlank(*p)) ++p;
            if (!*p) break;  // trailing blanks start no argument
            ++count;
            continue;
        }
        if (count == n) {
            if (passed) *passed = count;
            return reinterpret_cast<const char*>(p);
        }
        if (*p == '"') quoted = !quoted;
        ++p;
    }
    if (passed) *passed = count + 1;  // the last argument was passed over too
    return nullptr;
}

int GetArg(const char* command_line, int n, char* out, int capacity) {
    SetSourcePos(kCoreFile, __LINE__);
    AssertPointer(out);
    if (capacity <= 0) return 0;
    out[0] = '\0';

    const char* start = FindArg(command_line, n, nullptr);
    if (!start || !*start) return 0;
    int length = 0;
    bool quoted = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(start); *p >= 32; ++p) {
        if (*p == '"') {
            if (quoted) break;  // a closing quote ends the argument
            quoted = true;
            continue;
        }
        if (*p == ' ' && !quoted) break;
        if (length + 1 >= capacity) {
            out[0] = '\0';  // refused: it does not fit
            return 0;
        }
        out[length++] = static_cast<char>(*p);
    }
    out[length] = '\0';
    return 1;
}

// ---- The tracked heap ----------------------------------------------------------------
//
// A block as the C heap sees it:
//   header  (12 bytes) gross size G and its complement, then padding, so that
//                      the caller's area keeps the heap's alignment
//   guard   (4 bytes)  0xCC
//   area    (G - 8)    zero-filled; its address is what MemoryAlloc returns
//   guard   (4 bytes)  0xCC
// The statistics count G only: the request rounded up to a multiple of 4, plus
// the two guards. The recorded G lets MemoryFree refuse a wrong size before it
// looks for the rear guard, instead of reading outside the block.

namespace {

constexpr unsigned char kGuardByte = 0xCC;
constexpr int kGuardSize = 4;      // bytes on each side
constexpr int kHeaderSize = 12;    // bytes before the front guard

struct BlockHeader {
    int32_t gross;
    uint32_t gross_check;  // ~gross; anything else means the header was overwritten
    uint32_t padding;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

struct MemoryState {
    int blocks = 0;                 // live blocks
    int bytes = 0;                  // gross bytes in live blocks
    int limit = MEMORY_MAXIMUM;     // usable before MemoryInit, as after MemoryInit(MEMORY_MAXIMUM, 0)
    int peak_blocks = 0;
    int peak_bytes = 0;
};
MemoryState memory;

// The quick-memory arena: scratch space for buffers of one frame (one window
// message), reserved at start-up and rewound after every frame. Nothing takes
// space from it, so top stays at base; its statistics and log lines remain.
struct QuickMemoryState {
    char* base = nullptr;        // null when disabled
    int size = 0;                // bytes
    char* top = nullptr;         // next free place
    char* end = nullptr;         // base + size
    char* high_water = nullptr;  // highest top seen
    int largest_frame = 0;       // most bytes in use at the end of a frame
};
QuickMemoryState quick;

long long GrossSize(int size) { return ((static_cast<long long>(size) + 8 + 3) / 4) * 4; }

int AllGuard(const unsigned char* bytes) {
    for (int i = 0; i < kGuardSize; ++i)
        if (bytes[i] != kGuardByte) return 0;
    return 1;
}

}  // namespace

int MemoryInit(int limit, int quick_size) {
    if (DebugFlags() & LOG_VERBOSE) LogSection("Memory Init");
    Lock();
    memory = MemoryState{};
    memory.limit = limit;
    Unlock();
    QuickMemoryInit(quick_size);
    if (DebugFlags() & LOG_VERBOSE) {
        if (limit == MEMORY_MAXIMUM)
            LogPrintf("Memory Initialized (Maximum)\n");
        else
            LogPrintf("Memory Initialized (limit %dk)\n", limit >> 10);
        LogSection(nullptr);
    }
    return 1;
}

int MemoryRemove() {
    const bool verbose = DebugFlags() & LOG_VERBOSE;
    if (verbose) LogSection("Memory Remove");
    QuickMemoryRemove();
    Lock();
    MemoryStatistics stats = MemoryGetStatistics();
    if (verbose) LogPrintf("Maximum Memory in use (%d / %dk)\n", stats.peak_blocks, stats.peak_bytes >> 10);
    // Leaked blocks stay allocated; only the report is written.
    if (stats.bytes != 0) {
        if (stats.bytes < 1024)
            LogPrintf("Not all memory was free'd (%d / %db)\n", stats.blocks, stats.bytes);
        else
            LogPrintf("Not all memory was free'd (%d / %dk)\n", stats.blocks, stats.bytes >> 10);
    }
    Unlock();
    if (verbose) LogSection(nullptr);
    return 1;
}

MemoryStatistics MemoryGetStatistics() {
    Lock();
    MemoryStatistics stats{memory.blocks, memory.bytes, memory.limit, memory.peak_blocks, memory.peak_bytes};
    Unlock();
    return stats;
}

void* MemoryAlloc(int size, const char* file, int line) {
    Lock();
    if (size <= 0) {
        SetSourcePosNoLock(file, line);
        Abort("Invalid Memory Size (%d)\n", size);
    }
    const long long gross = GrossSize(size);
    if (memory.bytes + gross > memory.limit) {
        SetSourcePosNoLock(file, line);
        Abort("Memory exceeds limit ((%d + %d) / %d)\n", memory.bytes,
              static_cast<int>(gross > INT_MAX ? INT_MAX : gross), memory.limit);
    }
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(gross) + kHeaderSize));
    if (!block) {
        SetSourcePosNoLock(file, line);
        Abort("No Memory available (%d / %d)\n", size, static_cast<int>(gross));
    }
    const int g = static_cast<int>(gross);
    memory.blocks += 1;
    memory.bytes += g;
    if (memory.blocks > memory.peak_blocks) memory.peak_blocks = memory.blocks;
    if (memory.bytes > memory.peak_bytes) memory.peak_bytes = memory.bytes;

    BlockHeader header{g, ~static_cast<uint32_t>(g), 0};
    std::memcpy(block, &header, sizeof header);
    unsigned char* guarded = block + kHeaderSize;
    std::memset(guarded, kGuardByte, kGuardSize);
    std::memset(guarded + kGuardSize, 0, g - 2 * kGuardSize);
    std::memset(guarded + g - kGuardSize, kGuardByte, kGuardSize);
    Unlock();
    return guarded + kGuardSize;
}

int MemoryFree(void** pointer, int size, const char* file, int line) {
    Lock();
    if (size <= 0) {
        SetSourcePosNoLock(file, line);
        Abort("Invalid Memory Size (%d)\n", size);
    }
    const long long gross = GrossSize(size);
    if (!pointer || !*pointer) {
        SetSourcePosNoLock(file, line);
        Abort("No Memory address to free (%d / %d)\n", size, static_cast<int>(gross > INT_MAX ? INT_MAX : gross));
    }
    unsigned char* guarded = static_cast<unsigned char*>(*pointer) - kGuardSize;
    unsigned char* block = guarded - kHeaderSize;
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    if (!AllGuard(guarded) || header.gross_check != ~static_cast<uint32_t>(header.gross)) {
        SetSourcePosNoLock(file, line);
        Abort("Memory corrupt before (%d)\n", size);
    }
    // A size other than the one allocated would look for the rear guard in the
    // wrong place; it is refused as a damaged rear guard.
    if (header.gross != gross || !AllGuard(guarded + header.gross - kGuardSize)) {
        SetSourcePosNoLock(file, line);
        Abort("Memory corrupt after (%d)\n", size);
    }
    memory.bytes -= header.gross;
    memory.blocks -= 1;
    std::free(block);
    *pointer = nullptr;
    Unlock();
    return 1;
}

int QuickMemoryInit(int size) {
    quick = QuickMemoryState{};
    quick.size = size;
    if (size == MEMORY_MAXIMUM) {
        SetSourcePos(kCoreFile, __LINE__);
        Abort("Quickmemory size is invalid!\n");
    }
    if (size != 0) quick.base = static_cast<char*>(MemoryAlloc(size, kCoreFile, __LINE__));
    quick.top = quick.high_water = quick.base;
    QuickMemoryReset();
    if (DebugFlags() & LOG_VERBOSE) {
        if (size == 0)
            LogPrintf("Quickmemory Initialized (Disabled)\n");
        else
            LogPrintf("Quickmemory Initialized (%dk)\n", size >> 10);
    }
    return 1;
}

int QuickMemoryReset() {
    Lock();
    const int frame = static_cast<int>(quick.top - quick.base);
    if (frame > quick.largest_frame) quick.largest_frame = frame;
    if (quick.top > quick.high_water) quick.high_water = quick.top;
    quick.top = quick.base;
    quick.end = quick.base ? quick.base + quick.size : nullptr;
    Unlock();
    return 1;
}

int QuickMemoryRemove() {
    quick.top = quick.base;
    if ((DebugFlags() & LOG_VERBOSE) && quick.base) {
        LogPrintf("Quick Memory size was set to (%dk)\n", quick.size >> 10);
        LogPrintf("Maximum Quick Memory in use (%dk)  Largest Frame (%dk)\n",
                  static_cast<int>(quick.high_water - quick.base) >> 10, quick.largest_frame >> 10);
    }
    if (quick.size > 0 && quick.base) MemoryFree(&quick.base, quick.size, kCoreFile, __LINE__);
    quick = QuickMemoryState{};
    return 1;
}

// ---- Crc32 ------------------------------------------------------------------------------

namespace {

// Entry b of the reflected table of polynomial 0x04C11DB7 (0xEDB88320
// bit-reversed): the same as reversing b, running eight shift-and-xor steps
// and reversing the result.
uint32_t CrcTableEntry(uint32_t b) {
    uint32_t entry = b;
    for (int step = 0; step < 8; ++step) entry = (entry & 1) ? (entry >> 1) ^ 0xEDB88320u : entry >> 1;
    return entry;
}

// Slicing by eight: slices[k][b] is the CRC of byte b followed by k zero
// bytes, so eight bytes take eight look-ups and no loop-carried shifts (about
// four times the speed of one table on long data, which the archive's
// integrity check sums); slices[0] is the byte-at-a-time table. The 8 KB are
// filled on first use rather than stored in the program file; the fill is
// idempotent.
struct CrcSlices {
    bool ready;
    uint32_t table[8][256];
};
// Zero-filled storage (.bss), which takes no room in the program file. It must
// not be given a section of its own: GCC's PE output stores a named section
// as initialised data, 8 KB of zeros in the file.
CrcSlices crc_slices;

const CrcSlices& Slices() {
    if (!crc_slices.ready) {
        uint32_t (*t)[256] = crc_slices.table;
        for (int b = 0; b < 256; ++b) t[0][b] = CrcTableEntry(static_cast<uint32_t>(b));
        for (int b = 0; b < 256; ++b) {
            for (int k = 1; k < 8; ++k) {
                uint32_t previous = t[k - 1][b];
                t[k][b] = (previous >> 8) ^ t[0][previous & 0xFF];
            }
        }
        crc_slices.ready = true;
    }
    return crc_slices;
}

uint32_t LoadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t Crc32(const void* data, int length) { return Crc32Update(0, data, length); }

uint32_t Crc32Update(uint32_t crc, const void* data, int length) {
    SetSourcePos(kCoreFile, __LINE__);
    AssertPointer(data);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    int i = 0;
    if (length >= 64) {
        const uint32_t (*t)[256] = Slices().table;
        for (; i + 8 <= length; i += 8) {
            uint32_t low = crc ^ LoadLe32(p + i);
            uint32_t high = LoadLe32(p + i + 4);
            crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
                  t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        }
    }
    const uint32_t* table = Slices().table[0];
    for (; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
