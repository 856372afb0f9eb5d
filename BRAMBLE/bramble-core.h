// The core runtime library: diagnostic switches, the debug log and its console
// echo, fatal reports (Abort, Assert, AssertPointer) with the caller's source
// position, the process-wide library lock, command-line arguments, the tracked
// heap with its quick-memory arena, and the CRC-32 checksum.
#pragma once

#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

// The caller's file and line, as default arguments capture them. It is
// std::source_location where the library has it; clang 14 with libstdc++ 12
// (the sanitized build) lacks the builtin it needs, so there an equivalent
// built on __builtin_FILE and __builtin_LINE stands in. Portable code names
// SourceLocation rather than std::source_location.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }

  private:
    const char* file_ = "";
    unsigned line_ = 0;
};
#endif

// ---- Diagnostic switches -------------------------------------------------

enum : uint32_t {
    LOG_WINDOW = 1,   // "-window": a console echoes every log text
    LOG_FILE = 2,     // "-debug": every log text is appended to the log file
    LOG_VERBOSE = 4,  // "-debug": banner, memory sections and statistics
    LOG_APPEND = 8,   // "-append": the log file is not emptied at start-up
};

// The flags set by DebugInit; logging is on when any bit is set.
uint32_t DebugFlags();

// Reads the switches out of the command-line tail (plain substring search).
int DebugSwitches(const char* command_line, uint32_t* flags);

// Creates the library lock, stores the flags and finds the log file beside the
// program (argument 0 of the process command line). A log_name shorter than two
// characters means "debug.log". Aborts when the program path cannot be found.
int DebugInit(const char* log_name, uint32_t flags);

// DebugInit on a given command line instead of the process's own (argument 0
// names the program; the log file goes beside it).
int DebugInitFrom(const char* command_line, const char* log_name, uint32_t flags);

// DebugInit with the log file at log_path as given (a path of the caller's
// choice, absolute or relative to the current folder) instead of beside the
// program. Aborts when the path is empty or does not fit the log path buffer.
int DebugInitPath(const char* log_path, uint32_t flags);

// The full path of the log file, as DebugInit found it (empty before).
const char* DebugLogPath();

// Closes the library lock; logging keeps working afterwards.
int DebugRemove();

// ---- The log --------------------------------------------------------------

// The format checking of every printf-like function here and of the modules'
// own: as the system C library (msvcrt) reads formats in the small Windows
// programs, which format through it (BRAMBLE_MS_PRINTF, set by their build);
// as the standard printf everywhere else.
#if defined(BRAMBLE_MS_PRINTF)
#define BRAMBLE_PRINTF(format_index, first_argument) __attribute__((format(ms_printf, format_index, first_argument)))
#else
#define BRAMBLE_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#endif

// Formats into the shared 4096-character log buffer and writes the text.
// Returns its length, or 1 at once when logging is off; aborts with
// "Last string too large (%d)\n" for a longer text (the buffer is never overrun).
int LogPrintf(const char* format, ...) BRAMBLE_PRINTF(1, 2);

// A named section line ("\n====[name]====...", 80 wide) or, for null, the
// closing line of 79 '='.
int LogSection(const char* name);

// Writes a finished text to the console and the log file, as the flags say.
int LogWrite(const char* text);

// ---- Source positions and fatal reports -----------------------------------

// Names the position that a following Abort, Assert or AssertPointer reports.
// Takes the library lock and leaves it held; the check releases it.
int SetSourcePos(const char* file, int line);
// The same position taken from the calling code.
int SetSourcePos(SourceLocation where = SourceLocation::current());
// For callers that already hold the lock (the memory manager).
int SetSourcePosNoLock(const char* file, int line);

// Shows "Internal error, program exiting...", logs "\n\nABORT: " with the
// message and the position line, and exits with code 1.
[[noreturn]] void Abort(const char* format, ...) BRAMBLE_PRINTF(1, 2);

// Returns 1 (releasing the lock) when condition is non-zero; otherwise reports
// as Abort does, with "\n\nASSERT(%d): " and "Assert failed, program exiting...".
int Assert(int condition, const char* format, ...) BRAMBLE_PRINTF(2, 3);

// Called once by a fatal report after its log lines, just before the process
// exits with code 1, so that a program can still undo what it has half done
// and say how its run ended (its result file, say). The hook is cleared before it runs: a fatal report inside
// it ends the process without calling it again. Returns the previous hook.
using FatalEndHook = void (*)();
FatalEndHook SetFatalEndHook(FatalEndHook hook);

// Assert that pointer is not null, with the message "Pointer is NULL\n".
int AssertPointer(const void* pointer);

// The check every library operation makes of its pointer arguments: names the
// caller's position (where) and asserts that pointer is not null. Returns 1.
int CheckPointer(const void* pointer, SourceLocation where = SourceLocation::current());

// ---- The library lock (re-entrant; does nothing before DebugInit or after DebugRemove)

int LockCreate();
int Lock();
int Unlock();
int LockClose();

// ---- Command-line arguments -----------------------------------------------

// Start of argument n (0 is the program) inside command_line, or null when
// there is none. *passed (if given) receives the number of arguments passed
// over: n when argument n was found, else the number of arguments the text has.
// Arguments are split at blanks (codes 1 to 32) outside double quotes.
const char* FindArg(const char* command_line, int n, int* passed);

// Copies argument n without its quotes into out, which holds capacity bytes
// with the terminator; an argument that does not fit is refused. Returns 1,
// or 0 with an empty buffer when there is no argument n (a blank text has
// none) or it does not fit. A quoted empty argument ("") gives 1 and "".
int GetArg(const char* command_line, int n, char* out, int capacity);

// ---- The tracked heap -----------------------------------------------------

constexpr int MEMORY_MAXIMUM = 0xFFFFFFF;  // the limit the log calls "(Maximum)"

int MemoryInit(int limit, int quick_size);
int MemoryRemove();

// A zero-filled area of size bytes between guards; never null (failures abort
// naming the caller's position).
void* MemoryAlloc(int size, const char* file, int line);
inline void* MemoryAlloc(int size, SourceLocation where = SourceLocation::current()) {
    return MemoryAlloc(size, where.file_name(), static_cast<int>(where.line()));
}

// Releases the area *pointer, allocated with the same size, and nulls *pointer.
int MemoryFree(void** pointer, int size, const char* file, int line);
template <class T>
int MemoryFree(T** pointer, int size, const char* file, int line) {
    return MemoryFree(reinterpret_cast<void**>(pointer), size, file, line);
}
template <class T>
int MemoryFree(T** pointer, int size, SourceLocation where = SourceLocation::current()) {
    return MemoryFree(reinterpret_cast<void**>(pointer), size, where.file_name(), static_cast<int>(where.line()));
}

// The heap's statistics, for tests and leak checks. bytes counts gross sizes:
// the request rounded up to a multiple of 4, plus 8 bytes of guards.
struct MemoryStatistics {
    int blocks;       // live blocks
    int bytes;        // gross bytes in live blocks
    int limit;        // byte limit set by MemoryInit
    int peak_blocks;  // most live blocks at any time since MemoryInit
    int peak_bytes;   // most gross bytes in use at any time since MemoryInit
};
MemoryStatistics MemoryGetStatistics();

// ---- Quick memory ------------------------------------------------------------

// A scratch arena for buffers that live no longer than one frame, that is the
// handling of one window message: reserved once at start-up and rewound after
// every message the main loop dispatches, so such buffers need no release of
// their own. The installer runs with the arena switched off (size 0) and no
// operation takes space from it; what it does is keep its statistics (highest
// use, largest frame) and write its log lines.

// Reserves size bytes of the tracked heap as the arena (called by MemoryInit);
// 0 switches the arena off. A size of MEMORY_MAXIMUM aborts. Returns 1.
int QuickMemoryInit(int size);
// Ends a frame: notes how much of the arena it used and rewinds it. Returns 1.
int QuickMemoryReset();
// Logs the arena's use (with LOG_VERBOSE) and releases it (called by
// MemoryRemove). Returns 1.
int QuickMemoryRemove();

// ---- Checksum --------------------------------------------------------------

// The standard reflected CRC-32 (IEEE 802.3); "123456789" gives 0xCBF43926.
uint32_t Crc32(const void* data, int length);

// Continues a CRC-32 over more bytes: Crc32Update(Crc32(a), b) is the Crc32 of
// a followed by b, and Crc32Update(0, a) is Crc32(a). For data read in pieces.
uint32_t Crc32Update(uint32_t crc, const void* data, int length);
