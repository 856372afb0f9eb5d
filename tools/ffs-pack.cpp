// The archive writer of the ffs tool: method choice per entry and the layout
// of header, directory, entry records and trailer.

#include "ffs-pack.h"

#include <algorithm>
#include <cstring>

#include "bramble-core.h"
#include "ffs-cmp1-encode.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2-encode.h"
#include "ffs-cmp2.h"
#include "ffs-manifest.h"
#include "ffs.h"

namespace {

void PutLe32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

bool BeginsWith(const std::vector<uint8_t>& bytes, const char* tag, size_t tag_size) {
    return bytes.size() >= tag_size && std::memcmp(bytes.data(), tag, tag_size) == 0;
}

// A stored entry whose bytes begin with a stream tag would be taken for a
// stream by the reader, so it cannot be stored as it is.
bool LooksCompressed(const std::vector<uint8_t>& bytes) {
    return BeginsWith(bytes, CMP1_TAG, CMP1_TAG_SIZE) || BeginsWith(bytes, CMP2_TAG, CMP2_TAG_SIZE);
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
    if (method == PACK_METHOD_2_OR_STORED && storable && bytes.size() <= two.data.size()) {
        return {FFS_METHOD_STORED, bytes};
    }
    if (method != PACK_BEST) return two;
    // Method 1 where it is close in size (it decodes several times faster);
    // stored where that is no larger, since it needs no decoding at all.
    Candidate one{FFS_METHOD_1, {}};
    PackEncode(FFS_METHOD_1, bytes, &one.data);
    bool close = uint64_t{one.data.size()} * 100 <= uint64_t{two.data.size()} * (100 + PACK_BEST_METHOD_1_MARGIN);
    Candidate best = close ? std::move(one) : std::move(two);
    if (storable && bytes.size() <= best.data.size()) return {FFS_METHOD_STORED, bytes};
    return best;
}

// One entry on its way into the archive.
struct Slot {
    PackedEntry entry;
    const PackInput* input;
    Candidate form;
    uint32_t offset;  // absolute offset of its record
};

// Refuses what no archive can hold, or no installer can load.
int CheckInputs(const std::vector<PackInput>& inputs, const PackOptions& options, std::string* error) {
    if (inputs.empty()) {
        *error = "no files to pack";
        return 0;
    }
    if (inputs.size() > FFS_MAX_ENTRIES) {
        *error = std::to_string(inputs.size()) + " files; an archive holds at most " + std::to_string(FFS_MAX_ENTRIES);
        return 0;
    }
    if (options.has_stub && BeginsWith(options.stub, FFS_MAGIC, FFS_TAG_SIZE)) {
        *error = "the stub program begins with \"" + std::string(FFS_MAGIC, FFS_TAG_SIZE) +
                 "\" and would be read as the archive";
        return 0;
    }
    for (const PackInput& input : inputs) {
        if (input.bytes.empty()) {
            *error = input.name + ": empty file; an entry must hold at least one byte";
            return 0;
        }
        if (!PackEntryFits(input.name, input.bytes.size(), "", error)) return 0;
    }
    return 1;
}

// Hashes every name and sorts the entries by hash, as the directory lists them.
int HashAndSort(const std::vector<PackInput>& inputs, uint32_t flags, std::vector<Slot>* slots, std::string* error) {
    for (const PackInput& input : inputs) {
        uint32_t hash = 0;
        if (!FfsHashNameWithFlags(input.name.c_str(), flags, &hash)) {
            *error = input.name + ": name longer than " + std::to_string(FFS_NAME_MAX - 1) + " characters";
            return 0;
        }
        slots->push_back({{input.name, hash, 0, 0, static_cast<uint32_t>(input.bytes.size())}, &input, {}, 0});
    }
    std::sort(slots->begin(), slots->end(), [](const Slot& a, const Slot& b) { return a.entry.hash < b.entry.hash; });
    for (size_t i = 1; i < slots->size(); i++) {
        const PackedEntry& entry = (*slots)[i].entry;
        const PackedEntry& before = (*slots)[i - 1].entry;
        if (entry.hash == before.hash) {
            *error = entry.name + ": same hash as " + before.name +
                     ((flags & FFS_NOCASE) ? " (names are compared without case)" : "");
            return 0;
        }
    }
    return 1;
}

// Encodes each entry in the form the method asks for. Returns 1 when any
// entry ended up compressed, for FFS_COMPRESSED.
int ChooseForms(std::vector<Slot>* slots, const PackOptions& options, bool* compressed, std::string* error) {
    uint64_t total = 0, done = 0;
    for (const Slot& slot : *slots) total += slot.input->bytes.size();
    for (Slot& slot : *slots) {
        if (options.progress) options.progress(options.progress_context, slot.entry.name, done, total);
        done += slot.input->bytes.size();
        slot.form = Choose(slot.input->bytes, options.method);
        slot.entry.method = slot.form.method;
        if (!PackEntryFits(slot.entry.name, slot.form.data.size(), " once encoded", error)) return 0;
        slot.entry.stored_size = static_cast<uint32_t>(slot.form.data.size());
        *compressed = *compressed || slot.entry.method != FFS_METHOD_STORED;
    }
    return 1;
}

// Adds the manifest entry: the CRC-32 of every entry's stored bytes, itself
// stored, in its place by hash.
int AddManifest(std::vector<Slot>* slots, uint32_t flags, std::string* error) {
    if (slots->size() + 1 > FFS_MAX_ENTRIES) {
        *error = std::to_string(slots->size()) + " files and the manifest; an archive holds at most " +
                 std::to_string(FFS_MAX_ENTRIES) + " entries";
        return 0;
    }
    std::vector<FfsManifestItem> items;
    for (const Slot& slot : *slots) {
        items.push_back({slot.entry.hash, Crc32(slot.form.data.data(), static_cast<int>(slot.form.data.size()))});
    }
    Slot manifest{{FFS_MANIFEST_NAME, 0, FFS_METHOD_STORED, 0, 0}, nullptr, {FFS_METHOD_STORED, {}}, 0};
    manifest.form.data.resize(FfsManifestSize(static_cast<uint32_t>(items.size())));
    FfsHashNameWithFlags(FFS_MANIFEST_NAME, flags, &manifest.entry.hash);
    if (!FfsManifestBuild(items.data(), static_cast<uint32_t>(items.size()), manifest.form.data.data(),
                          static_cast<uint32_t>(manifest.form.data.size()))) {
        *error = "the manifest cannot be built";
        return 0;
    }
    manifest.entry.stored_size = manifest.entry.decoded_size = static_cast<uint32_t>(manifest.form.data.size());
    for (const Slot& slot : *slots) {
        if (slot.entry.hash == manifest.entry.hash) {
            *error = slot.entry.name + ": same hash as the manifest entry " + FFS_MANIFEST_NAME;
            return 0;
        }
    }
    auto place = std::lower_bound(slots->begin(), slots->end(), manifest.entry.hash,
                                  [](const Slot& slot, uint32_t hash) { return slot.entry.hash < hash; });
    slots->insert(place, std::move(manifest));
    return 1;
}

// Gives every record its absolute offset: directly behind the directory, in
// directory order, without gaps. Every offset is 32 bits wide. *end receives
// the offset past the last record.
int PlaceEntries(std::vector<Slot>* slots, uint64_t archive_offset, uint64_t* end, std::string* error) {
    uint64_t position = archive_offset + FFS_HEADER_SIZE + uint64_t{FFS_ENTRY_SIZE} * slots->size();
    for (Slot& slot : *slots) {
        slot.offset = static_cast<uint32_t>(position);
        position += FFS_RECORD_SIZE + uint64_t{slot.entry.stored_size};
    }
    if (position + 4 > UINT32_MAX) {
        *error = "the archive would pass 4 GB";
        return 0;
    }
    *end = position;
    return 1;
}

// Stub, header, directory, records and (behind a stub) the trailer.
void Write(const std::vector<Slot>& slots, const PackOptions& options, uint32_t flags, uint64_t archive_offset,
           uint64_t end, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(static_cast<size_t>(end) + 4);
    if (options.has_stub) out->insert(out->end(), options.stub.begin(), options.stub.end());
    out->insert(out->end(), FFS_MAGIC, FFS_MAGIC + FFS_TAG_SIZE);
    uint32_t count = static_cast<uint32_t>(slots.size());
    PutLe32(out, count);
    PutLe32(out, ~count);
    PutLe32(out, flags);
    for (const Slot& slot : slots) {
        PutLe32(out, slot.entry.hash);
        PutLe32(out, slot.offset);
    }
    for (const Slot& slot : slots) {
        PutLe32(out, slot.entry.hash);
        PutLe32(out, slot.entry.stored_size);
        out->insert(out->end(), slot.form.data.begin(), slot.form.data.end());
    }
    if (options.has_stub) PutLe32(out, static_cast<uint32_t>(archive_offset));
}

}  // namespace

std::string PackFormatLimitText() {
    return "an archive entry holds at most " + std::to_string(FFS_ENTRY_FORMAT_MAXIMUM) +
           " bytes (2 GiB - 1): compressed entries state their size as a positive signed 32-bit number";
}

int PackEntryFits(const std::string& name, uint64_t size, const char* form, std::string* error) {
    if (size <= static_cast<uint64_t>(FFS_ENTRY_FORMAT_MAXIMUM)) return 1;
    *error = name + ": " + std::to_string(size) + " bytes" + form + "; " + PackFormatLimitText();
    return 0;
}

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
    std::vector<Slot> slots;
    bool compressed = false;
    uint64_t archive_offset = options.has_stub ? options.stub.size() : 0;
    uint64_t end = 0;
    if (!CheckInputs(inputs, options, error) || !HashAndSort(inputs, flags, &slots, error) ||
        !ChooseForms(&slots, options, &compressed, error) ||
        (options.manifest && !AddManifest(&slots, flags, error)) || !PlaceEntries(&slots, archive_offset, &end, error)) {
        return 0;
    }
    if (compressed) flags |= FFS_COMPRESSED;
    Write(slots, options, flags, archive_offset, end, out);
    entries->clear();
    for (const Slot& slot : slots) entries->push_back(slot.entry);
    return 1;
}
