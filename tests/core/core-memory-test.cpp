// The tracked heap: gross sizes, zeroed areas, statistics, the limit, the
// guards and their reports, the leak lines, and the quick-memory log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bramble-core.h"
#include "test-support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

// The debug log lands beside ScratchProgram, so removing this path in SetUp lets each test see
// only what it wrote.
std::string LogFile() { return ScratchDir() + "debug.log"; }

class MemoryTest : public testing::Test {
  protected:
    // Re-running MemoryInit with the maximum limit and a zero quick size gives every test the same
    // limit and no quick-memory arena, whatever the previous test set.
    void SetUp() override {
        RemoveFile(LogFile());
        MemoryInit(MEMORY_MAXIMUM, 0);
    }
    // Restarting the log with no flags keeps later tests, and gtest's own output, out of the log
    // file.
    void TearDown() override {
        DebugRemove();
        DebugInitFrom(ScratchProgram().c_str(), "debug.log", 0);
    }
    static void StartLog(uint32_t flags) {
        DebugRemove();
        DebugInitFrom(ScratchProgram().c_str(), "debug.log", flags);
    }
};

TEST_F(MemoryTest, GrossSizesAndZeroedAreas) {
    struct Case {
        int size;
        int gross;
    };
    // The gross size is the request rounded up to a multiple of 4, plus 8: 5 rounds to 8 and gives
    // 16, and 4093 rounds to 4096 and gives 4104.
    const Case kCases[] = {{1, 12}, {4, 12}, {5, 16}, {8, 16}, {9, 20}, {100, 108}, {4093, 4104}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        const MemoryStatistics before = MemoryGetStatistics();
        auto* area = static_cast<unsigned char*>(MemoryAlloc(c.size));
        ASSERT_NE(area, nullptr);
        const MemoryStatistics during = MemoryGetStatistics();
        EXPECT_EQ(during.bytes - before.bytes, c.gross);
        EXPECT_EQ(during.blocks - before.blocks, 1);
        // The whole caller's area, slack included, is zero.
        for (int i = 0; i < c.gross - 8; ++i) ASSERT_EQ(area[i], 0) << "byte " << i;
        // Byte gross - 9 is the last rounded byte, 7 for a 5-byte request, so writing it must not
        // count as rear-guard damage on the free.
        area[c.gross - 9] = 0x5A;  // the rounding slack is the caller's to spoil
        EXPECT_EQ(MemoryFree(&area, c.size), 1);
        // MemoryFree takes the pointer's address and clears it, which lets a second free be
        // caught.
        EXPECT_EQ(area, nullptr);
        EXPECT_EQ(MemoryGetStatistics().bytes, before.bytes);
    }
}

TEST_F(MemoryTest, PeaksAndAlignment) {
    void* blocks[3];
    for (void*& block : blocks) {
        // 20 rounds to 20, plus 8 gives 28, so three live blocks peak at 84 bytes.
        block = MemoryAlloc(20);  // gross 28
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(double), 0u);
    }
    for (void*& block : blocks) MemoryFree(&block, 20);
    void* one = MemoryAlloc(1);
    const MemoryStatistics stats = MemoryGetStatistics();
    EXPECT_EQ(stats.blocks, 1);
    EXPECT_EQ(stats.bytes, 12);
    EXPECT_EQ(stats.peak_blocks, 3);
    EXPECT_EQ(stats.peak_bytes, 84);
    EXPECT_EQ(stats.limit, MEMORY_MAXIMUM);
    MemoryFree(&one, 1);
}

TEST_F(MemoryTest, LimitCountsGrossBytes) {
    MemoryInit(4096, 0);
    // 4088 plus 8 is exactly 4096, so hitting the limit is allowed; only going past it aborts.
    void* block = MemoryAlloc(4088);  // gross 4096, exactly the limit
    MemoryFree(&block, 4088);
    // 4089 rounds to 4092 for a gross of 4100; the message shows bytes in use (0) plus the new
    // gross against the limit.
    const std::string log = RunFatal([] { MemoryAlloc(4089, "script", 77); }, "Memory exceeds limit");
    EXPECT_EQ(log, "\n\nABORT: Memory exceeds limit ((0 + 4100) / 4096)\n       (script/77)\n");
}

TEST_F(MemoryTest, FaultsAbortNamingTheCaller) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    const Case kCases[] = {
        {"zero size", [] { MemoryAlloc(0, "ffs", 10); }, "Invalid Memory Size (0)\n"},
        {"negative size", [] { MemoryAlloc(-4, "ffs", 10); }, "Invalid Memory Size (-4)\n"},
        {"free of size 0",
         [] {
             void* p = MemoryAlloc(8);
             MemoryFree(&p, 0, "ffs", 10);
         },
         "Invalid Memory Size (0)\n"},
        {"double free",
         [] {
             void* p = MemoryAlloc(5);
             MemoryFree(&p, 5);
             // The pointer is already null from the first free, and the report gives the size
             // passed with its gross, 5 and 16.
             MemoryFree(&p, 5, "ffs", 10);
         },
         "No Memory address to free (5 / 16)\n"},
        {"front guard",
         [] {
             auto* p = static_cast<unsigned char*>(MemoryAlloc(5));
             p[-1] = 0;
             MemoryFree(&p, 5, "ffs", 10);
         },
         "Memory corrupt before (5)\n"},
        {"hidden size record",
         [] {
             auto* p = static_cast<unsigned char*>(MemoryAlloc(5));
             // For a 5-byte block, p[-16] lies in the record of its gross size, so flipping one
             // bit must be reported as damage before the block.
             p[-16] ^= 1;  // the gross size recorded before the front guard
             MemoryFree(&p, 5, "ffs", 10);
         },
         "Memory corrupt before (5)\n"},
        {"rear guard",
         [] {
             auto* p = static_cast<unsigned char*>(MemoryAlloc(5));
             p[8] = 0;  // the first byte after the rounded area
             MemoryFree(&p, 5, "ffs", 10);
         },
         "Memory corrupt after (5)\n"},
        {"size too large",
         [] {
             void* p = MemoryAlloc(16);
             MemoryFree(&p, 1 << 20, "ffs", 10);  // never read a megabyte away
         },
         "Memory corrupt after (1048576)\n"},
        {"size too small",
         [] {
             void* p = MemoryAlloc(16);
             // A free size whose gross differs from the recorded one is reported as damage after
             // the block.
             MemoryFree(&p, 4, "ffs", 10);
         },
         "Memory corrupt after (4)\n"},
        {"quick memory size", [] { MemoryInit(MEMORY_MAXIMUM, MEMORY_MAXIMUM); }, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string log = RunFatal(c.body, "BOX Internal error, program exiting");
        if (c.message)
            EXPECT_EQ(log, std::string("\n\nABORT: ") + c.message + "       (ffs/10)\n");
        else
            EXPECT_EQ(log.rfind("\n\nABORT: Quickmemory size is invalid!\n       (..\\..\\BRAMBLE\\bramble-core/", 0), 0u)
                << log;
    }
}

TEST_F(MemoryTest, LeakLinesInBytesAndKilobytes) {
    struct Case {
        int size;
        int count;
        const char* line;
    };
    const Case kCases[] = {
        {100, 1, "Not all memory was free'd (1 / 108b)\n"},
        {1000, 1, "Not all memory was free'd (1 / 1008b)\n"},
        {1016, 1, "Not all memory was free'd (1 / 1k)\n"},  // 1024 bytes gross
        {3000, 2, "Not all memory was free'd (2 / 5k)\n"},  // 6016 bytes
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        StartLog(LOG_FILE);  // the leak line needs logging on, not LOG_VERBOSE
        MemoryInit(MEMORY_MAXIMUM, 0);
        void* leaks[2] = {};
        for (int i = 0; i < c.count; ++i) leaks[i] = MemoryAlloc(c.size);
        MemoryRemove();
        EXPECT_EQ(ReadText(LogFile()), c.line);
        // The leaked blocks are freed only after MemoryRemove has written the leak line, so the
        // heap is empty again for the next case.
        for (int i = 0; i < c.count; ++i) MemoryFree(&leaks[i], c.size);
    }
}

TEST_F(MemoryTest, VerboseSectionsAndStatistics) {
    // The section name's line is padded with '=' so that, with its brackets, it reaches the fixed
    // width LogSection uses.
    const std::string open_line = "\n====[Memory Init]" + std::string(80 - 18, '=') + "\n";
    const std::string remove_line = "\n====[Memory Remove]" + std::string(80 - 20, '=') + "\n";
    const std::string close_line = std::string(79, '=') + "\n";
    struct Case {
        int limit;
        int quick;
        std::string log;
    };
    const Case kCases[] = {
        {MEMORY_MAXIMUM, 0,
         "Bramble v0.30\n" + open_line + "Quickmemory Initialized (Disabled)\nMemory Initialized (Maximum)\n" +
             close_line + remove_line + "Maximum Memory in use (2 / 2k)\n" + close_line},
        {1 << 20, 8192,
         "Bramble v0.30\n" + open_line + "Quickmemory Initialized (8k)\nMemory Initialized (limit 1024k)\n" +
             close_line + remove_line +
             "Quick Memory size was set to (8k)\n"
             "Maximum Quick Memory in use (0k)  Largest Frame (0k)\n"
             "Maximum Memory in use (3 / 10k)\n" +
             close_line},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.quick);
        StartLog(LOG_FILE | LOG_VERBOSE);
        MemoryInit(c.limit, c.quick);
        // QuickMemoryReset is called even with quick memory disabled, and it must add nothing to
        // the log.
        QuickMemoryReset();
        void* a = MemoryAlloc(1000);
        void* b = MemoryAlloc(2000);
        MemoryFree(&a, 1000);
        MemoryFree(&b, 2000);
        MemoryRemove();
        EXPECT_EQ(ReadText(LogFile()), c.log);
        EXPECT_EQ(MemoryGetStatistics().bytes, 0);  // the arena went back too
    }
}

// Runs body on four threads at once (the win32 build's runtime has no
// std::thread, so each platform's own threads are used).
#ifdef _WIN32
DWORD WINAPI ThreadMain(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return 0;
}
#endif

void OnFourThreads(void (*body)()) {
#ifdef _WIN32
    HANDLE threads[4];
    // The body's function pointer travels as the thread argument and is cast back in ThreadMain.
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, ThreadMain, reinterpret_cast<void*>(body), 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
#else
    pthread_t threads[4];
    for (pthread_t& thread : threads)
        pthread_create(&thread, nullptr, [](void* b) -> void* { reinterpret_cast<void (*)()>(b)(); return nullptr; },
                       reinterpret_cast<void*>(body));
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
#endif
}

// The statistics and the log buffer are shared; the library lock keeps them
// whole when several threads allocate and log at once.
TEST_F(MemoryTest, ThreadsShareTheHeapAndTheLog) {
    StartLog(LOG_FILE);
    OnFourThreads([] {
        for (int i = 1; i <= 500; ++i) {
            void* block = MemoryAlloc(i);
            // Each thread logs at 100, 200, ..., 500, which is five lines; "%0*d" pads to 50
            // digits, so each line is 51 characters with its newline.
            if (i % 100 == 0) LogPrintf("%0*d\n", 50, i);
            MemoryFree(&block, i);
        }
    });
    const MemoryStatistics stats = MemoryGetStatistics();
    // Every block was freed, so both counts fall back to zero only if no update was lost between
    // threads.
    EXPECT_EQ(stats.blocks, 0);
    EXPECT_EQ(stats.bytes, 0);
    EXPECT_GE(stats.peak_blocks, 1);
    // 20 whole lines of 51 characters, none torn.
    const std::string log = ReadText(LogFile());
    EXPECT_EQ(log.size(), 20u * 51u);
    // A torn or interleaved line would move a newline away from every 51st position.
    for (size_t line = 0; line + 51 <= log.size(); line += 51) EXPECT_EQ(log[line + 50], '\n') << log;
}

}  // namespace
