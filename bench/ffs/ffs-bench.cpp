// Cost of the archive reader: the probing directory search at several sizes,
// and FfsGetSize + FfsLoad of stored entries (with and without turbo reading)
// beside the same calls on loose files, which is what the container adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs.h"

namespace {

constexpr int ENTRIES = 64;
constexpr int ENTRY_SIZE = 64 * 1024;  // bytes

void BM_SearchDirectory(benchmark::State& state) {
    uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<FfsEntry> directory(count);
    for (uint32_t i = 0; i < count; i++) directory[i] = {i * 2654435761u / 2 + i, i};
    std::sort(directory.begin(), directory.end(), [](auto& a, auto& b) { return a.hash < b.hash; });
    uint32_t next = 0;
    FfsEntry out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FfsSearchDirectory(directory.data(), count, directory[next].hash, &out));
        next = next + 1 == count ? 0 : next + 1;
    }
}
BENCHMARK(BM_SearchDirectory)->Arg(8)->Arg(1000)->Arg(65535);

std::string Name(int i) { return "ffs-bench-" + std::to_string(i) + ".bin"; }

// Writes the loose files and an archive of the same bytes (entries in hash
// order, as the packer writes them); returns the names in stored order.
std::vector<std::string> Prepare(uint32_t flags, const char* archive) {
    std::vector<std::pair<uint32_t, std::string>> sorted;
    std::vector<uint8_t> data(ENTRY_SIZE);
    for (int i = 0; i < ENTRIES; i++) {
        uint32_t hash = 0;
        FfsHashNameWithFlags(Name(i).c_str(), flags, &hash);
        sorted.push_back({hash, Name(i)});
        std::FILE* file = std::fopen(Name(i).c_str(), "wb");
        std::fill(data.begin(), data.end(), static_cast<uint8_t>(i));
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
    std::sort(sorted.begin(), sorted.end());
    std::FILE* file = std::fopen(archive, "wb");
    auto put = [&](uint32_t value) { std::fwrite(&value, 4, 1, file); };
    std::fwrite(FFS_MAGIC, 1, FFS_TAG_SIZE, file);
    put(ENTRIES);
    put(~uint32_t{ENTRIES});
    put(flags);
    uint32_t position = FFS_HEADER_SIZE + FFS_ENTRY_SIZE * ENTRIES;
    for (auto& [hash, name] : sorted) {
        put(hash);
        put(position);
        position += FFS_RECORD_SIZE + ENTRY_SIZE;
    }
    for (auto& [hash, name] : sorted) {
        put(hash);
        put(ENTRY_SIZE);
        std::fill(data.begin(), data.end(), static_cast<uint8_t>(std::stoi(name.substr(10))));
        std::fwrite(data.data(), 1, data.size(), file);
    }
    std::fclose(file);
    std::vector<std::string> order;
    for (auto& entry : sorted) order.push_back(entry.second);
    return order;
}

// range(0): 0 loose files, 1 archive, 2 archive with FFS_TURBO.
void BM_LoadAll(benchmark::State& state) {
    MemoryInit(MEMORY_MAXIMUM, 0);
    uint32_t flags = state.range(0) == 2 ? FFS_NOCASE | FFS_TURBO : uint32_t{FFS_NOCASE};
    std::vector<std::string> order = Prepare(flags, "ffs-bench-archive.bin");
    std::vector<uint8_t> buffer(ENTRY_SIZE + 1);
    for (auto _ : state) {
        if (state.range(0) > 0) FfsInit("ffs-bench-archive.bin");
        for (const std::string& name : order) {
            uint32_t size = 0;
            if (!FfsGetSize(name.c_str(), &size) || !FfsLoad(name.c_str(), buffer.data(), size)) {
                state.SkipWithError("load failed");
                break;
            }
        }
        FfsRemove();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{ENTRIES} * ENTRY_SIZE);
    for (int i = 0; i < ENTRIES; i++) std::remove(Name(i).c_str());
    std::remove("ffs-bench-archive.bin");
    MemoryRemove();
}
BENCHMARK(BM_LoadAll)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
