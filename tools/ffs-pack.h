// The archive writer of the ffs tool: encodes each file with the chosen method
// (or the smallest of stored, method 1 and method 2), and lays the archive out
// as the reader expects it: sorted directory, entry records in directory order
// without gaps, and the trailer behind a stub program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum PackMethod : int {
    PACK_STORED = 0,
    PACK_METHOD_1 = 1,
    PACK_METHOD_2 = 2,
    PACK_BEST = 3,  // per entry, the smallest of the three, method 1 within a margin
    // Method 2, or stored where method 2 would not be smaller (short or
    // already compressed files): the default.
    PACK_METHOD_2_OR_STORED = 4,
};

// --method best takes method 1 where its stream is at most this many percent
// larger than method 2's: method 1 decodes about five times faster. Measured
// by bench/codec/best-rule.cpp on the corpus's mixed.bin (1,579 files, 18.3
// MiB; archive bytes and decode time against the smallest-of rule): 2 %:
// +0.03 % and -3 %; 3 %: +0.22 % and -12 %; 5 %: +0.52 % and -25 %; 10 %:
// +0.95 % and -33 %. 2 % keeps the archive within a few hundredths of a
// percent of the smallest, so an installer made with best does not grow.
constexpr int PACK_BEST_METHOD_1_MARGIN = 2;  // percent

// One file to pack, under the name the installer asks for.
struct PackInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct PackOptions {
    PackMethod method = PACK_METHOD_2_OR_STORED;
    bool turbo = false;       // set FFS_TURBO
    bool exact_case = false;  // hash names as given instead of upper-cased (FFS_NOCASE)
    bool has_stub = false;    // append the archive to stub and end with the trailer
    bool manifest = false;    // add the integrity manifest (ffs-manifest.h) of every entry
    std::vector<uint8_t> stub;
    // Called before each entry is encoded, in directory order, with the
    // entry's name, the bytes of the entries before it and the bytes of all
    // entries; none when null.
    void (*progress)(void* context, const std::string& name, uint64_t done, uint64_t total) = nullptr;
    void* progress_context = nullptr;
};

// What was chosen for one entry, in directory order.
struct PackedEntry {
    std::string name;
    uint32_t hash;
    int method;              // FFS_METHOD_STORED, FFS_METHOD_1 or FFS_METHOD_2
    uint32_t stored_size;    // bytes of data in the archive
    uint32_t decoded_size;   // bytes of the file
};

// Builds the whole output file (stub, archive, trailer) in *out and lists the
// entries in *entries. Returns 1, or 0 with *error naming the entry and the
// reason (empty file, a file or its encoded form larger than
// FFS_ENTRY_FORMAT_MAXIMUM,
// duplicate hash, name too long, too many entries, an archive past 4 GB, a
// stub that itself begins like an archive). With options.manifest the entries
// list the manifest too, under FFS_MANIFEST_NAME.
int PackArchive(const std::vector<PackInput>& inputs, const PackOptions& options, std::vector<uint8_t>* out,
                std::vector<PackedEntry>* entries, std::string* error);

// Encodes bytes with method 1 or 2 into a whole stream (CMP1_TAG/CMP2_TAG header
// included). Returns 0 for empty input, which no stream can describe.
int PackEncode(int method, const std::vector<uint8_t>& bytes, std::vector<uint8_t>* stream);

// Why no entry is larger than FFS_ENTRY_FORMAT_MAXIMUM, for the messages.
std::string PackFormatLimitText();

// 1 when an entry of size bytes fits the format; else 0 with *error
// "NAME: SIZE bytesFORM; " and PackFormatLimitText() (form: "" for a file,
// " once encoded" for its stored form).
int PackEntryFits(const std::string& name, uint64_t size, const char* form, std::string* error);
