// The archive writer of the ffs tool: method choice per entry and the layout
// of header, directory, entry records and trailer.

#include "ffs-pack.h"

#include <algorithm>
#include <cstring>

#include "ffs-cmp1-encode.h"
#include "ffs-cmp2-encode.h"
#include "ffs.h"

namespace {

constexpr char FFS_MAGIC[4] = {'F', 'F', 'S', '!'};

void PutLe32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// A stored entry whose bytes begin with a stream tag would be taken for a
// stream by the reader, so it cannot be stored as it is.
bool LooksCompressed(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && (std::memcmp(bytes.data(), "FFC!", 4) == 0 || std::memcmp(bytes.data(), "FFC@", 4) == 0);
}

struct Candidate {
    int method;
    std::vector<uint8_t> data;
};

// The stored form of one file under the requested method.
Candidate Choose(const std::vector<uint8_t>& bytes, PackMethod method) {
    bool storable = !LooksCompressed(bytes);
    if (method == PACK_STORED && storable) return {FFS_METHOD_STORED, bytes};
    if (method == PACK_METHOD_1) {
        Candidate one{FFS_METHOD_1, {}};
        PackEncode(FFS_METHOD_1, bytes, &one.data);
        return one;
    }
    Candidate two{FFS_METHOD_2, {}};
    PackEncode(FFS_METHOD_2, bytes, &two.data);
    if (method != PACK_BEST) return two;
    // Ties go to the form that is cheapest to read: stored, then method 2.
    Candidate one{FFS_METHOD_1, {}};
    PackEncode(FFS_METHOD_1, bytes, &one.data);
    Candidate best = two.data.size() <= one.data.size() ? std::move(two) : std::move(one);
    if (storable && bytes.size() <= best.data.size()) return {FFS_METHOD_STORED, bytes};
    return best;
}

}  // namespace

int PackEncode(int method, const std::vector<uint8_t>& bytes, std::vector<uint8_t>* stream) {
    if (bytes.empty() || bytes.size() > INT32_MAX) return 0;
    int size = static_cast<int>(bytes.size());
    return method == FFS_METHOD_1 ? Cmp1Pack(bytes.data(), size, stream) : Cmp2Pack(bytes.data(), size, stream);
}

int PackArchive(const std::vector<PackInput>& inputs, const PackOptions& options, std::vector<uint8_t>* out,
                std::vector<PackedEntry>* entries, std::string* error) {
    uint32_t flags = 0;
    if (!options.exact_case) flags |= FFS_NOCASE;
    if (options.turbo) flags |= FFS_TURBO;
    if (inputs.empty()) {
        *error = "no files to pack";
        return 0;
    }
    if (inputs.size() > FFS_MAX_ENTRIES) {
        *error = std::to_string(inputs.size()) + " files; an archive holds at most " + std::to_string(FFS_MAX_ENTRIES);
        return 0;
    }
    if (options.has_stub && options.stub.size() >= 4 && std::memcmp(options.stub.data(), FFS_MAGIC, 4) == 0) {
        *error = "the stub program begins with \"FFS!\" and would be read as the archive";
        return 0;
    }

    struct Slot {
        PackedEntry entry;
        const PackInput* input;
    };
    std::vector<Slot> slots;
    for (const PackInput& input : inputs) {
        uint32_t hash = 0;
        if (!FfsHashName(input.name.c_str(), flags, &hash)) {
            *error = input.name + ": name longer than " + std::to_string(FFS_NAME_MAX - 1) + " characters";
            return 0;
        }
        if (input.bytes.empty()) {
            *error = input.name + ": empty file; an entry must hold at least one byte";
            return 0;
        }
        if (input.bytes.size() > INT32_MAX) {
            *error = input.name + ": larger than 2 GB";
            return 0;
        }
        slots.push_back({{input.name, hash, 0, 0, static_cast<uint32_t>(input.bytes.size())}, &input});
    }
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.entry.hash < b.entry.hash; });
    for (size_t i = 1; i < slots.size(); i++) {
        if (slots[i].entry.hash == slots[i - 1].entry.hash) {
            *error = slots[i].entry.name + ": same hash as " + slots[i - 1].entry.name +
                     (options.exact_case ? "" : " (names are compared without case)");
            return 0;
        }
    }

    std::vector<Candidate> data;
    bool compressed = false;
    for (Slot& slot : slots) {
        data.push_back(Choose(slot.input->bytes, options.method));
        slot.entry.method = data.back().method;
        slot.entry.stored_size = static_cast<uint32_t>(data.back().data.size());
        compressed = compressed || slot.entry.method != FFS_METHOD_STORED;
    }
    if (compressed) flags |= FFS_COMPRESSED;

    // Every offset is absolute and 32 bits wide.
    uint64_t archive_offset = options.has_stub ? options.stub.size() : 0;
    uint64_t position = archive_offset + FFS_HEADER_SIZE + uint64_t{FFS_ENTRY_SIZE} * slots.size();
    std::vector<uint32_t> offsets;
    for (const Slot& slot : slots) {
        offsets.push_back(static_cast<uint32_t>(position));
        position += FFS_RECORD_SIZE + uint64_t{slot.entry.stored_size};
    }
    if (position + 4 > UINT32_MAX) {
        *error = "the archive would pass 4 GB";
        return 0;
    }

    out->clear();
    out->reserve(static_cast<size_t>(position) + 4);
    if (options.has_stub) out->insert(out->end(), options.stub.begin(), options.stub.end());
    out->insert(out->end(), FFS_MAGIC, FFS_MAGIC + 4);
    uint32_t count = static_cast<uint32_t>(slots.size());
    PutLe32(out, count);
    PutLe32(out, ~count);
    PutLe32(out, flags);
    for (size_t i = 0; i < slots.size(); i++) {
        PutLe32(out, slots[i].entry.hash);
        PutLe32(out, offsets[i]);
    }
    for (size_t i = 0; i < slots.size(); i++) {
        PutLe32(out, slots[i].entry.hash);
        PutLe32(out, slots[i].entry.stored_size);
        out->insert(out->end(), data[i].data.begin(), data[i].data.end());
    }
    if (options.has_stub) PutLe32(out, static_cast<uint32_t>(archive_offset));

    entries->clear();
    for (const Slot& slot : slots) entries->push_back(slot.entry);
    return 1;
}
