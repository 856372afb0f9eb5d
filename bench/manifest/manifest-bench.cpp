// Cost of the integrity check beside the installation it guards: the sample
// product's files packed with method 2 (as ffs pack does by default) with a
// manifest, then (a) what a silent install does with the archive: open it,
// measure, load and decode every entry and write it to disk; (b) the same
// after the manifest check; (c) the check alone. The figure of interest is
// (b) / (a) - 1: the target is at most 5 %.
//
// Run: build/native/bench/manifest/manifest_bench [--benchmark_repetitions=5]
// from the source tree (the corpus is read from examples/).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bramble-core.h"
#include "ffs-cmp2-encode.h"
#include "ffs-manifest.h"
#include "ffs.h"

namespace {

struct Corpus {
    std::string archive;             // path of the packed archive
    std::vector<std::string> names;  // entry names, in stored order
    std::string out_folder;          // where the install writes
    size_t bytes = 0;                // decoded bytes of all entries
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

void Put(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Packs every plain file of examples/ (and its licences/) as ffs pack does:
// method 2, upper-cased names, sorted directory; plus the manifest.
const Corpus& TheCorpus() {
    static Corpus corpus;
    if (!corpus.archive.empty()) return corpus;
    struct Item {
        uint32_t hash;
        std::string name;
        std::vector<uint8_t> stored;
    };
    std::vector<Item> items;
    std::vector<FfsManifestItem> sums;
    for (const std::string folder : {"examples", "examples/licences"}) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) continue;
        while (dirent* entry = readdir(dir)) {
            std::string path = folder + "/" + entry->d_name;
            struct stat info;
            if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            std::vector<uint8_t> bytes = ReadFile(path);
            if (bytes.empty()) continue;
            Item item;
            item.name = path.substr(sizeof "examples");
            std::replace(item.name.begin(), item.name.end(), '/', '\\');
            FfsHashNameWithFlags(item.name.c_str(), FFS_NOCASE, &item.hash);
            Cmp2Pack(bytes.data(), static_cast<int>(bytes.size()), &item.stored);
            sums.push_back({item.hash, Crc32(item.stored.data(), static_cast<int>(item.stored.size()))});
            corpus.bytes += bytes.size();
            items.push_back(std::move(item));
        }
        closedir(dir);
    }
    Item manifest;
    manifest.name = FFS_MANIFEST_NAME;
    FfsHashNameWithFlags(manifest.name.c_str(), FFS_NOCASE, &manifest.hash);
    manifest.stored.resize(FfsManifestSize(static_cast<uint32_t>(sums.size())));
    FfsManifestBuild(sums.data(), static_cast<uint32_t>(sums.size()), manifest.stored.data(),
                     static_cast<uint32_t>(manifest.stored.size()));
    items.push_back(std::move(manifest));
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.hash < b.hash; });

    std::vector<uint8_t> out = {'F', 'F', 'S', '!'};
    Put(&out, static_cast<uint32_t>(items.size()));
    Put(&out, ~static_cast<uint32_t>(items.size()));
    Put(&out, FFS_NOCASE | FFS_COMPRESSED);
    uint32_t offset = static_cast<uint32_t>(FFS_HEADER_SIZE + items.size() * FFS_ENTRY_SIZE);
    for (const Item& item : items) {
        Put(&out, item.hash);
        Put(&out, offset);
        offset += FFS_RECORD_SIZE + static_cast<uint32_t>(item.stored.size());
    }
    for (const Item& item : items) {
        Put(&out, item.hash);
        Put(&out, static_cast<uint32_t>(item.stored.size()));
        out.insert(out.end(), item.stored.begin(), item.stored.end());
        if (item.name != FFS_MANIFEST_NAME) corpus.names.push_back(item.name);
    }
    std::string folder = std::string("/tmp/manifest-bench-") +
                         std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    corpus.archive = folder + "/setup.bin";
    corpus.out_folder = folder + "/";
    std::FILE* file = std::fopen(corpus.archive.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    return corpus;
}

// What INSTALL does with each entry: measure, load (decode), write.
void InstallAll(const Corpus& corpus) {
    for (size_t i = 0; i < corpus.names.size(); i++) {
        uint32_t size = 0;
        if (!FfsGetSize(corpus.names[i].c_str(), &size)) std::abort();
        void* buffer = MemoryAlloc(static_cast<int>(size));
        if (!FfsLoad(corpus.names[i].c_str(), buffer, size)) std::abort();
        std::string path = corpus.out_folder + std::to_string(i);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(buffer, 1, size, file);
        std::fclose(file);
        MemoryFree(&buffer, static_cast<int>(size));
    }
}

void Run(benchmark::State& state, bool check, bool install) {
    static bool started = MemoryInit(MEMORY_MAXIMUM, 0);
    (void)started;
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        if (!FfsInit(corpus.archive.c_str())) std::abort();
        int present = 0;
        if (check && (!FfsManifestVerify(&present) || !present)) std::abort();
        if (install) InstallAll(corpus);
        FfsRemove();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.bytes));
    state.counters["entries"] = static_cast<double>(corpus.names.size());
}

void BM_Install(benchmark::State& state) { Run(state, false, true); }
void BM_CheckThenInstall(benchmark::State& state) { Run(state, true, true); }
void BM_CheckAlone(benchmark::State& state) { Run(state, true, false); }
BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckThenInstall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
