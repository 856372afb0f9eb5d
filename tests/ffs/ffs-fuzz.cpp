// Fuzz target of the archive reader: any file is opened with FfsInit, every
// directory entry is measured and loaded (with the right size and one byte
// short), a few names go through FfsGetSize and FfsLoad, and the tracked heap
// must be empty after FfsRemove.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bramble-core.h"
#include "ffs.h"

namespace {

// Larger decoded sizes are skipped: they only make runs slow.
constexpr uint32_t MAX_DECODED = 1 << 16;  // bytes
// Entries of one input that are loaded; the rest are only searched.
constexpr uint32_t MAX_LOADS = 64;

std::string ScratchPath() {
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/ffs-fuzz-" + std::to_string(getpid()) + ".bin";
}

void Load(uint32_t hash) {
    FfsEntryInfo info;
    if (!FfsInspect(hash, &info) || info.decoded_size > MAX_DECODED) return;
    std::vector<uint8_t> buffer(info.decoded_size + 1);
    FfsLoadByHash(hash, buffer.data(), info.decoded_size);
    if (info.decoded_size > 1) FfsLoadByHash(hash, buffer.data(), info.decoded_size - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ScratchPath();
    static bool started = MemoryInit(MEMORY_MAXIMUM, 0);
    (void)started;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (FfsInit(path.c_str())) {
        const FfsArchive* archive = FfsGetArchive();
        std::vector<uint32_t> hashes;
        for (uint32_t i = 0; i < archive->count && i < MAX_LOADS; i++) hashes.push_back(archive->directory[i].hash);
        for (uint32_t hash : hashes) Load(hash);
        Load(0xFFFFFFFF);
        for (const char* name : {"install.dat", "uninst.exe", "a.txt"}) {
            uint32_t decoded = 0;
            if (FfsGetSize(name, &decoded) && decoded <= MAX_DECODED) {
                std::vector<uint8_t> buffer(decoded + 1);
                FfsLoad(name, buffer.data(), decoded);
            }
        }
    }
    FfsRemove();
    if (MemoryGetStatistics().blocks != 0) __builtin_trap();
    return 0;
}
