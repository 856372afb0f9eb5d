// Fuzz target of the archive reader: any file is opened with FfsInit, every
// directory entry is measured and loaded (with the right size and one byte
// short), then the archive is opened again and the entries are loaded in
// stored order without measuring, as turbo reading serves them; a few names
// go through FfsGetSize and FfsLoad. The tracked heap must be empty after
// FfsRemove, and the reader must never have taken more memory than the file
// can justify: its directory and one entry's stored bytes, each at most the
// file's size, beside the method-2 decoder's state.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bramble-core.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"
#include "ffs.h"

namespace {

// Larger decoded sizes are skipped: they only make runs slow.
constexpr uint32_t MAX_DECODED = 1 << 16;  // bytes
// Entries of one input that are loaded; the rest are only searched.
constexpr uint32_t MAX_LOADS = 64;
// Gross bytes of one heap block beyond its request: rounding to 4 and guards.
constexpr int BLOCK_OVERHEAD = 3 + 8;

std::string ScratchPath() {
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/ffs-fuzz-" + std::to_string(getpid()) + ".bin";
}

// Gross heap bytes the decoders' states take: method 2's, and a method-1
// stream's (a header of one byte decoded, on an input that could hold it).
int DecoderBytes() {
    MemoryInit(MEMORY_MAXIMUM, 0);
    Cmp2Init();
    const uint8_t header[CMP1_HEADER_SIZE + 8] = {'F', 'F', 'C', '!', 1, 0, 0, 0};
    int decoded = 0;
    if (!Cmp1Begin(header, sizeof header, &decoded)) __builtin_trap();
    int bytes = MemoryGetStatistics().peak_bytes;
    Cmp1Remove();
    Cmp2Remove();
    return bytes;
}

// Measures and loads the entry; returns its decoded size (0 when skipped).
uint32_t Load(uint32_t hash) {
    FfsEntryInfo info;
    if (!FfsInspect(hash, &info) || info.decoded_size > MAX_DECODED) return 0;
    std::vector<uint8_t> buffer(info.decoded_size + 1);
    FfsLoadByHash(hash, buffer.data(), info.decoded_size);
    if (info.decoded_size > 1) FfsLoadByHash(hash, buffer.data(), info.decoded_size - 1);
    return info.decoded_size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ScratchPath();
    static const int decoder_bytes = DecoderBytes();
    MemoryInit(MEMORY_MAXIMUM, 0);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (FfsInit(path.c_str())) {
        const FfsArchive* archive = FfsGetArchive();
        std::vector<uint32_t> hashes, sizes;
        for (uint32_t i = 0; i < archive->count && i < MAX_LOADS; i++) hashes.push_back(archive->directory[i].hash);
        for (uint32_t hash : hashes) sizes.push_back(Load(hash));
        Load(0xFFFFFFFF);

        // Loads in stored order, straight after opening: with FFS_TURBO set
        // they are read without a search for as long as they hit.
        if (FfsInit(path.c_str())) {
            for (size_t i = 0; i < hashes.size(); i++) {
                if (sizes[i] == 0) continue;
                std::vector<uint8_t> buffer(sizes[i]);
                FfsLoadByHash(hashes[i], buffer.data(), sizes[i]);
            }
        }
        for (const char* name : {"install.dat", "uninst.exe", "a.txt"}) {
            uint32_t decoded = 0;
            if (FfsGetSize(name, &decoded) && decoded <= MAX_DECODED) {
                std::vector<uint8_t> buffer(decoded + 1);
                FfsLoad(name, buffer.data(), decoded);
            }
        }
    }
    FfsRemove();
    MemoryStatistics stats = MemoryGetStatistics();
    if (stats.blocks != 0) __builtin_trap();
    // Directory and work block each at most the file's size (the directory
    // takes 8 bytes even when empty), the decoders' states, and the reader's
    // fixed input block for compressed entries: nothing grows with what an
    // entry claims.
    constexpr long long kReaderInput = 128 * 1024 + BLOCK_OVERHEAD;
    long long justified = 2 * (static_cast<long long>(size) + 8 + BLOCK_OVERHEAD) + decoder_bytes + kReaderInput;
    if (stats.peak_bytes > justified) __builtin_trap();
    return 0;
}
