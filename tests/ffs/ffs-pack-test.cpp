// Tests of the archive writer: the layout the reader relies on (sorted
// directory, records in directory order without gaps, trailer behind a stub),
// the per-entry choice of --method best, and the inputs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads four bytes at `at` as a little-endian number. For example, 0x18 0x00 0x00 0x00 gives 24.
// The top byte is cast to uint32_t before its shift by 24, so a byte of 0x80 or more doesn't shift
// into int's sign bit.
uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Inputs of the shapes that favour each method.
std::vector<PackInput> Shapes() {
    // A fixed seed makes the noise, and so every method's encoded size, the same on each run,
    // which keeps the per-method expectations below repeatable.
    std::mt19937 random(42);
    Bytes noise(5000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    Bytes table;  // 16-bit numbers in steps of 3: method 1's word steps
    // Each step writes the low byte and then the high byte of i * 3, 8000 bytes in all. For
    // example, i = 100 gives 300, stored as 0x2C 0x01.
    for (int i = 0; i < 4000; i++) {
        table.push_back(static_cast<uint8_t>(i * 3));
        table.push_back(static_cast<uint8_t>((i * 3) >> 8));
    }
    std::string text;
    // Three hundred lines that cycle through only 17 file names, so most of the text repeats
    // earlier text.
    for (int i = 0; i < 300; i++) text += "INSTALL \"file" + std::to_string(i % 17) + ".dat\" TO $1\\program\r\n";
    // "x" is a single byte. "tagged.bin" begins with "FFC", which the storable checks below treat
    // as unstorable.
    return {
        {"noise.bin", noise},
        {"table.bin", table},
        {"install.dat", FromString(text)},
        {"x", FromString("x")},
        {"tagged.bin", FromString("FFC!looks like a stream but is not")},
    };
}

// Each test starts on a fresh tracked heap. TearDown closes the reader and requires zero live
// blocks, so a leak by the packer or the reader fails the test.
class PackTest : public testing::Test {
  protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        FfsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0);
        MemoryRemove();
    }
};

TEST_F(PackTest, LaysOutWhatTheReaderExpects) {
    struct Case {
        const char* what;
        PackOptions options;
        uint32_t flags;
    };
    PackOptions stubbed;
    stubbed.has_stub = true;
    stubbed.stub = FromString("MZ\x90 the setup program");
    stubbed.turbo = true;
    PackOptions exact;
    exact.exact_case = true;
    exact.method = PACK_STORED;
    // Each case pairs options with the flags word the header must carry.
    const Case kCases[] = {
        {"bare, method 2", PackOptions{}, FFS_NOCASE | FFS_COMPRESSED},
        {"behind a stub, turbo", stubbed, FFS_NOCASE | FFS_TURBO | FFS_COMPRESSED},
        // The tagged input cannot be stored as it is, so one entry is compressed.
        {"stored, exact case", exact, FFS_COMPRESSED},
    };
    const std::vector<PackInput> inputs = Shapes();
    // Each case packs the inputs, checks the bytes of the layout, then writes the archive out and
    // reads every input back through the reader.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        std::vector<PackedEntry> entries;
        std::string error;
        ASSERT_EQ(PackArchive(inputs, c.options, &file, &entries, &error), 1) << error;

        // A bare archive starts at 0. Behind a stub, the last four bytes hold where the archive
        // starts, which equals the stub's length.
        uint32_t archive = 0;
        if (c.options.has_stub) {
            ASSERT_TRUE(std::equal(c.options.stub.begin(), c.options.stub.end(), file.begin()));
            archive = Le32(file, file.size() - 4);
            EXPECT_EQ(archive, c.options.stub.size());
        }
        ASSERT_EQ(std::memcmp(&file[archive], FFS_MAGIC, FFS_TAG_SIZE), 0);
        // The header holds the tag, then the count at +4, its bitwise complement at +8 and the
        // flags at +12.
        uint32_t count = Le32(file, archive + 4);
        ASSERT_EQ(count, inputs.size());
        EXPECT_EQ(Le32(file, archive + 8), ~count);
        EXPECT_EQ(Le32(file, archive + 12), c.flags);
        // Records follow the directory in its order, each right after the last.
        size_t position = archive + FFS_HEADER_SIZE + FFS_ENTRY_SIZE * count;
        for (uint32_t i = 0; i < count; i++) {
            size_t directory = archive + FFS_HEADER_SIZE + FFS_ENTRY_SIZE * i;
            uint32_t hash = Le32(file, directory);
            // Hashes must rise strictly, so two entries with the same hash would fail here.
            if (i > 0) {
                EXPECT_LT(Le32(file, directory - FFS_ENTRY_SIZE), hash);
            }
            EXPECT_EQ(hash, entries[i].hash);
            // A directory offset counts from the start of the file, so behind a stub it includes
            // the stub's length.
            ASSERT_EQ(Le32(file, directory + 4), position);
            EXPECT_EQ(Le32(file, position), hash);
            EXPECT_EQ(Le32(file, position + 4), entries[i].stored_size);
            // Each record is a header of FFS_RECORD_SIZE bytes (hash, then stored size) followed
            // by the stored bytes.
            position += FFS_RECORD_SIZE + entries[i].stored_size;
        }
        // Nothing follows the last record except the four-byte trailer of a stubbed file.
        EXPECT_EQ(position + (c.options.has_stub ? 4 : 0), file.size());

        // And the reader gives every file back.
        const std::string path = ScratchDir() + "packed.bin";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
        ASSERT_EQ(FfsInit(path.c_str()), 1);
        for (const PackInput& input : inputs) {
            SCOPED_TRACE(input.name);
            uint32_t size = 0;
            ASSERT_EQ(FfsGetSize(input.name.c_str(), &size), 1);
            // The buffer has one spare byte. Only size bytes are requested, and the spare byte is
            // dropped before the comparison.
            Bytes loaded(size + 1);
            ASSERT_EQ(FfsLoad(input.name.c_str(), loaded.data(), size), 1);
            loaded.pop_back();
            EXPECT_EQ(loaded, input.bytes);
        }
        // Closing here lets the next case's FfsInit start from no open archive.
        FfsRemove();
    }
}

// Each input is encoded with both methods on its own, and the expected choice is recomputed from
// those sizes.
TEST_F(PackTest, BestPicksPerEntryByItsRule) {
    const std::vector<PackInput> inputs = Shapes();
    PackOptions best;
    best.method = PACK_BEST;
    Bytes file;
    std::vector<PackedEntry> entries;
    std::string error;
    ASSERT_EQ(PackArchive(inputs, best, &file, &entries, &error), 1) << error;
    std::vector<int> methods;
    for (const PackInput& input : inputs) {
        SCOPED_TRACE(input.name);
        Bytes one, two;
        ASSERT_EQ(PackEncode(FFS_METHOD_1, input.bytes, &one), 1);
        ASSERT_EQ(PackEncode(FFS_METHOD_2, input.bytes, &two), 1);
        // An input is storable when it is shorter than four bytes or its first three bytes aren't
        // "FFC". "x" is storable; "tagged.bin" isn't.
        bool storable = input.bytes.size() < 4 || std::memcmp(input.bytes.data(), "FFC", 3) != 0;
        // Method 1 within the margin, else method 2; stored when no larger.
        size_t smallest = one.size() * 100 <= two.size() * (100 + PACK_BEST_METHOD_1_MARGIN) ? one.size() : two.size();
        if (storable) smallest = std::min(smallest, input.bytes.size());
        auto entry = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.name == input.name; });
        ASSERT_NE(entry, entries.end());
        EXPECT_EQ(entry->stored_size, smallest);
        EXPECT_EQ(entry->decoded_size, input.bytes.size());
        // Maps the entry's method back to its encoded length, so a method that disagrees with
        // stored_size fails.
        size_t chosen = entry->method == FFS_METHOD_STORED ? input.bytes.size()
                        : entry->method == FFS_METHOD_1   ? one.size()
                                                          : two.size();
        EXPECT_EQ(chosen, entry->stored_size);
        methods.push_back(entry->method);
    }
    // The shapes are chosen so that each method wins somewhere.
    for (int method : {FFS_METHOD_STORED, FFS_METHOD_1, FFS_METHOD_2}) {
        EXPECT_NE(std::find(methods.begin(), methods.end(), method), methods.end()) << "method " << method;
    }
}

// By default an entry is method 2 unless that would not be smaller than the
// file; --method 2 asked for by name is method 2 whatever the size.
TEST_F(PackTest, DefaultStoresWhereMethodTwoWouldBeLarger) {
    const std::vector<PackInput> inputs = Shapes();
    // Runs once in the default mode and once with method 2 named explicitly. The trace prints the
    // enum's number.
    for (PackMethod method : {PACK_METHOD_2_OR_STORED, PACK_METHOD_2}) {
        SCOPED_TRACE(method);
        PackOptions options;
        options.method = method;
        Bytes file;
        std::vector<PackedEntry> entries;
        std::string error;
        ASSERT_EQ(PackArchive(inputs, options, &file, &entries, &error), 1) << error;
        int stored = 0;
        for (const PackInput& input : inputs) {
            SCOPED_TRACE(input.name);
            Bytes two;
            ASSERT_EQ(PackEncode(FFS_METHOD_2, input.bytes, &two), 1);
            bool storable = input.bytes.size() < 4 || std::memcmp(input.bytes.data(), "FFC", 3) != 0;
            // An entry is stored only in the default mode, only when it is storable, and only when
            // its raw size is no larger than method 2's output, so a tie also stores.
            bool expect_stored = method == PACK_METHOD_2_OR_STORED && storable && input.bytes.size() <= two.size();
            auto entry = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.name == input.name; });
            ASSERT_NE(entry, entries.end());
            EXPECT_EQ(entry->method, expect_stored ? FFS_METHOD_STORED : FFS_METHOD_2);
            EXPECT_EQ(entry->stored_size, expect_stored ? input.bytes.size() : two.size());
            stored += expect_stored;
        }
        // The shapes hold files on both sides of the line.
        if (method == PACK_METHOD_2_OR_STORED) {
            // At least one entry must be stored and at least one must use method 2; otherwise the
            // rule goes unexercised.
            EXPECT_GT(stored, 0);
            EXPECT_LT(stored, static_cast<int>(inputs.size()));
        }
    }
}

TEST_F(PackTest, RefusesWhatNoArchiveCanHold) {
    PackOptions fake_stub;
    fake_stub.has_stub = true;
    // A stub that begins with the archive tag is refused.
    fake_stub.stub = FromString("FFS! a stub that looks like an archive");
    struct Case {
        const char* what;
        std::vector<PackInput> inputs;
        PackOptions options;
        const char* error;
    };
    const Case kCases[] = {
        {"nothing", {}, PackOptions{}, "no files"},
        {"empty file", {{"a", FromString("1")}, {"empty.txt", {}}}, PackOptions{}, "empty.txt: empty file"},
        {"same name in another case", {{"Setup.Inf", FromString("1")}, {"SETUP.INF", FromString("2")}},
         PackOptions{}, "same hash as"},
        {"name of 320 characters", {{std::string(FFS_NAME_MAX, 'n'), FromString("1")}}, PackOptions{},
         "name longer than 319 characters"},
        {"stub that begins like an archive", {{"a", FromString("1")}}, fake_stub, "begins with \"FFS!\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The file starts non-empty. Only the return value of 0 and a substring of the error are
        // checked.
        Bytes file = FromString("untouched");
        std::vector<PackedEntry> entries;
        std::string error;
        EXPECT_EQ(PackArchive(c.inputs, c.options, &file, &entries, &error), 0);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Entries up to the format's limit fit; one byte more is refused with the
    // reason (checked on sizes: no test allocates 2 GiB).
    struct Size {
        uint64_t size;
        const char* form;
        const char* error;  // "" when the entry fits
    };
    // 0x7FFFFFFF, the largest positive signed 32-bit value, fits; 0x80000000 and above are
    // refused. The form text is inserted after the byte count, as in " once encoded".
    const Size kSizes[] = {
        {uint64_t{FFS_ENTRY_MAXIMUM} + 1, "", ""},
        {0x7FFFFFFF, "", ""},
        {0x80000000, "", "big.bin: 2147483648 bytes; an archive entry holds at most 2147483647 bytes (2 GiB - 1): "
                         "compressed entries state their size as a positive signed 32-bit number"},
        {0x80000001, " once encoded", "big.bin: 2147483649 bytes once encoded; an archive entry holds at most "
                                      "2147483647 bytes (2 GiB - 1): compressed entries state their size as a "
                                      "positive signed 32-bit number"},
    };
    for (const Size& c : kSizes) {
        SCOPED_TRACE(c.size);
        std::string error;
        // The call must return 1 exactly when the expected error is empty, and the error string is
        // left empty when the entry fits.
        EXPECT_EQ(PackEntryFits("big.bin", c.size, c.form, &error), c.error[0] == '\0');
        EXPECT_EQ(error, c.error);
    }
    // With exact case the two spellings are two entries.
    PackOptions exact;
    exact.exact_case = true;
    Bytes file;
    std::vector<PackedEntry> entries;
    std::string error;
    // Names are hashed as they are spelled here, so the two spellings get different hashes and
    // packing succeeds.
    EXPECT_EQ(PackArchive({{"Setup.Inf", FromString("1")}, {"SETUP.INF", FromString("2")}}, exact, &file, &entries,
                          &error),
              1);
}

}  // namespace
