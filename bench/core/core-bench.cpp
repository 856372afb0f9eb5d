// What the tracked heap costs over the C heap for blocks that are zeroed as
// MemoryAlloc zeroes them, and how fast Crc32 runs against the table-less
// form that builds each entry on the spot.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bramble-core.h"
#include "crc32-reference.h"

namespace {

// The library as the installer runs it: lock created, logging off.
const int kStarted = [] {
    DebugInitFrom("bench", "debug.log", 0);
    MemoryInit(MEMORY_MAXIMUM, 0);
    return 1;
}();

void BM_MemoryAllocFree(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        void* block = MemoryAlloc(size);
        benchmark::DoNotOptimize(block);
        MemoryFree(&block, size);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_MallocMemsetFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::memset(block, 0, size);
        benchmark::ClobberMemory();
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// Small blocks are the script engine's and the dialogs'; large ones are
// decoded payload files.
#define BRAMBLE_BLOCK_SIZES ->Arg(16)->Arg(100)->Arg(1000)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)
BENCHMARK(BM_MemoryAllocFree) BRAMBLE_BLOCK_SIZES;
BENCHMARK(BM_MallocMemsetFree) BRAMBLE_BLOCK_SIZES;

std::vector<unsigned char> Data(size_t size) {
    std::vector<unsigned char> data(size);
    uint32_t seed = 1;
    for (unsigned char& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    return data;
}

void BM_Crc32(benchmark::State& state) {
    const std::vector<unsigned char> data = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_Crc32Tableless(benchmark::State& state) {
    const std::vector<unsigned char> data = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SlowCrc32(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

// 12 bytes: an archive entry's name, hashed to find it; 1 MB: bulk data.
BENCHMARK(BM_Crc32)->Arg(12)->Arg(1 << 20);
BENCHMARK(BM_Crc32Tableless)->Arg(12)->Arg(1 << 20);

}  // namespace
