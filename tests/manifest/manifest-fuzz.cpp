// Fuzz target of the manifest check: any file is opened as an archive and
// checked. The check must not crash, must leave the reader where FfsInit left
// it (turbo reading still takes the first record), must leave the tracked
// heap empty, and must never call an archive sound when a plain walk over the
// bytes finds an entry whose stored bytes do not have the CRC its manifest
// lists.
//
// The first input byte chooses the mode: odd values re-sum the manifest's own
// CRC before the file is written, so that changed items and changed entries
// get past that first gate and reach the per-entry comparison.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bramble-core.h"
#include "ffs-manifest.h"
#include "ffs.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ScratchPath() {
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/manifest-fuzz-" + std::to_string(getpid()) + ".bin";
}

uint32_t Le32(const Bytes& bytes, uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void SetLe32(Bytes* bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The archive's layout as a plain reading of the bytes finds it.
struct Plain {
    uint64_t header = 0;
    uint32_t count = 0;
    uint32_t flags = 0;
    int manifest = -1;  // directory index of the manifest
};

bool ReadPlain(const Bytes& file, Plain* plain) {
    if (file.size() < FFS_HEADER_SIZE) return false;
    if (std::memcmp(file.data(), "FFS!", 4) != 0) {
        uint32_t trailer = Le32(file, file.size() - 4);
        if (trailer == 0 || trailer + uint64_t{FFS_HEADER_SIZE} > file.size()) return false;
        if (std::memcmp(&file[trailer], "FFS!", 4) != 0) return false;
        plain->header = trailer;
    }
    plain->count = Le32(file, plain->header + 4);
    plain->flags = Le32(file, plain->header + 12);
    uint64_t directory = plain->header + FFS_HEADER_SIZE;
    if (directory + uint64_t{plain->count} * FFS_ENTRY_SIZE > file.size()) return false;
    uint32_t manifest_hash = 0;
    FfsHashNameWithFlags(FFS_MANIFEST_NAME, plain->flags, &manifest_hash);
    for (uint32_t i = 0; i < plain->count; i++) {
        if (Le32(file, directory + i * FFS_ENTRY_SIZE) == manifest_hash) plain->manifest = static_cast<int>(i);
    }
    return true;
}

// Where the manifest's stored bytes start and how many there are.
bool ManifestData(const Bytes& file, const Plain& plain, uint64_t* data, uint32_t* size) {
    if (plain.manifest < 0) return false;
    uint64_t record = Le32(file, plain.header + FFS_HEADER_SIZE + plain.manifest * FFS_ENTRY_SIZE + 4);
    if (record + FFS_RECORD_SIZE > file.size()) return false;
    *size = Le32(file, record + 4);
    *data = record + FFS_RECORD_SIZE;
    return *size >= FfsManifestSize(0) && *data + *size <= file.size();
}

// True when every entry but the manifest has the listed CRC, read plainly.
bool AllListedCrcsHold(const Bytes& file, const Plain& plain) {
    uint64_t data = 0;
    uint32_t size = 0;
    if (!ManifestData(file, plain, &data, &size)) return false;
    uint32_t items = (size - FfsManifestSize(0)) / FFS_MANIFEST_ITEM_SIZE;
    for (uint32_t i = 0; i < plain.count; i++) {
        if (static_cast<int>(i) == plain.manifest) continue;
        uint32_t hash = Le32(file, plain.header + FFS_HEADER_SIZE + i * FFS_ENTRY_SIZE);
        uint64_t record = Le32(file, plain.header + FFS_HEADER_SIZE + i * FFS_ENTRY_SIZE + 4);
        if (record + FFS_RECORD_SIZE > file.size() || Le32(file, record) != hash) return false;
        uint32_t stored = Le32(file, record + 4);
        if (record + FFS_RECORD_SIZE + stored > file.size()) return false;
        uint32_t crc = Crc32(&file[record + FFS_RECORD_SIZE], static_cast<int>(stored));
        bool listed = false;
        for (uint32_t j = 0; j < items; j++) {
            uint64_t item = data + FFS_MANIFEST_HEAD_SIZE + uint64_t{j} * FFS_MANIFEST_ITEM_SIZE;
            if (Le32(file, item) == hash && Le32(file, item + 4) == crc) listed = true;
        }
        if (!listed) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    static const std::string path = ScratchPath();
    static bool started = MemoryInit(MEMORY_MAXIMUM, 0);
    (void)started;
    if (length < 1) return 0;
    Bytes file(input + 1, input + length);
    Plain plain;
    bool laid_out = ReadPlain(file, &plain);
    uint64_t data = 0;
    uint32_t size = 0;
    if ((input[0] & 1) && laid_out && ManifestData(file, plain, &data, &size)) {
        uint32_t body = size - FFS_MANIFEST_TAIL_SIZE;
        SetLe32(&file, data + body, Crc32(&file[data], static_cast<int>(body)));
        // The sum may land on the header or the directory: read them anew.
        plain = Plain{};
        laid_out = ReadPlain(file, &plain);
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    if (FfsInit(path.c_str())) {
        int present = 0;
        int sound = FfsManifestVerify(&present);
        // The check left the reader at the first record: turbo still takes it.
        const FfsArchive* archive = FfsGetArchive();
        uint64_t first = static_cast<uint64_t>(archive->next_record);
        if ((archive->flags & FFS_TURBO) && first + FFS_RECORD_SIZE <= file.size()) {
            uint32_t stored = 0;
            FfsSeekEntry(Le32(file, first), &stored);
            if (!(archive->flags & FFS_TURBO)) __builtin_trap();
        }
        if (sound && present && !(laid_out && AllListedCrcsHold(file, plain))) __builtin_trap();
        if (sound && !present && plain.manifest >= 0) __builtin_trap();
    }
    FfsRemove();
    if (MemoryGetStatistics().blocks != 0) __builtin_trap();
    return 0;
}
