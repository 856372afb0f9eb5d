// What one take and release of the library lock costs under Wine (or on
// Windows), side by side in one run: an unnamed mutex (the lock as it was),
// a critical section (the lock as it is), and the library's own lock through
// the tracked heap (MemoryAlloc and MemoryFree take it once each). Not a test:
//   wine build/win32/bench/lock/lock_bench.exe [ROUNDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bramble-core.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Nanoseconds per round of body, over rounds rounds.
template <typename Body>
double PerRound(int rounds, Body body) {
    double start = Now();
    for (int i = 0; i < rounds; i++) body();
    return (Now() - start) * 1e9 / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200000;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    double mutex_ns = PerRound(rounds, [&] {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    });
    double section_ns = PerRound(rounds, [&] {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    });
    DebugInitFrom("lock_bench.exe", "lock-bench.log", 0);
    MemoryInit(MEMORY_MAXIMUM, 0);
    double heap_ns = PerRound(rounds, [] {
        void* block = MemoryAlloc(64);
        MemoryFree(&block, 64);
    });
    MemoryRemove();
    DebugRemove();
    std::printf("rounds %d\n", rounds);
    std::printf("unnamed mutex, take and release:     %9.1f ns\n", mutex_ns);
    std::printf("critical section, take and release:  %9.1f ns\n", section_ns);
    std::printf("mutex / critical section:            %9.1f\n", mutex_ns / section_ns);
    std::printf("library lock: MemoryAlloc + Free 64: %9.1f ns\n", heap_ns);
    CloseHandle(mutex);
    DeleteCriticalSection(&section);
    return 0;
}
