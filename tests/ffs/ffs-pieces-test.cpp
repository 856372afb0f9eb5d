// Tests of reading an entry in pieces: every piece size gives the bytes of the
// whole load for each method (and for a plain file), the heap holds the same
// few blocks whatever the entry's size, and a stream found damaged part way
// through fails the read with the decoder's reason and closes the entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char kName[] = "big.dat";

// Half text-like (repeats and runs that both methods shorten), half random,
// so that a decode crosses the decoders' work buffers and the 128 KB input
// reads many times, with literals, matches and stored stretches alike.
Bytes Payload(size_t size) {
    std::mt19937 random(7);
    Bytes bytes;
    const std::string words[] = {"archive ", "piece ", "window ", "stream ", "\r\n", "decoder "};
    while (bytes.size() < size / 2) {
        const std::string& w = words[random() % 6];
        bytes.insert(bytes.end(), w.begin(), w.end());
        if (random() % 50 == 0) bytes.insert(bytes.end(), random() % 300, static_cast<uint8_t>(random()));
    }
    while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(random()));
    bytes.resize(size);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// An archive of the one entry packed with method, and its stored form.
std::string WriteArchive(const Bytes& payload, PackMethod method, Bytes* stored = nullptr) {
    PackOptions options;
    options.method = method;
    Bytes out;
    std::vector<PackedEntry> entries;
    std::string error;
    EXPECT_EQ(PackArchive({{kName, payload}}, options, &out, &entries, &error), 1) << error;
    std::string path = ScratchDir() + "pieces.bin";
    WriteFile(path, out);
    if (stored != nullptr) {
        // The only entry's data run to the end of the bare archive.
        *stored = Bytes(out.end() - entries[0].stored_size, out.end());
    }
    return path;
}

// The entry read in pieces of piece bytes; fails the test on a failed read.
Bytes ReadInPieces(const char* name, uint32_t piece) {
    uint32_t size = 0;
    EXPECT_EQ(FfsOpenEntry(name, &size), 1) << FfsLastReason();
    Bytes all, buffer(piece);
    for (;;) {
        uint32_t got = 0;
        if (!FfsReadEntry(buffer.data(), piece, &got)) {
            ADD_FAILURE() << "read failed after " << all.size() << " bytes: " << FfsLastReason();
            break;
        }
        if (got == 0) break;
        EXPECT_LE(got, piece);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(all.size(), size);
    FfsCloseEntry();
    return all;
}

class FfsPiecesTest : public testing::Test {
  protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        FfsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "the reader leaked";
        MemoryRemove();
    }
};

// The three ways an entry is stored, as the tables below go through them.
struct Method {
    const char* what;
    PackMethod method;
};
const Method kMethods[] = {{"stored", PACK_STORED}, {"method 1", PACK_METHOD_1}, {"method 2", PACK_METHOD_2}};

TEST_F(FfsPiecesTest, EveryPieceSizeGivesTheWholeLoad) {
    const Bytes payload = Payload(300 * 1024);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    // Around the decoders' limits: a match's 60 bytes, method 2's window
    // (4096) and work buffer (32 KB), method 1's history and work buffers
    // (64 KB each), the input reads (128 KB), and the whole entry and more.
    const uint32_t kPieces[] = {1, 2, 3, 7, 8, 59, 60, 61, 1000, 4095, 4096, 4097, 32767, 32768, 32769,
                                65535, 65536, 65537, 131071, 131072, 131073, size - 1, size, size + 1};
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.what);
        // A fresh heap, so that its peak shows what reading in pieces takes.
        MemoryRemove();
        MemoryInit(MEMORY_MAXIMUM, 0);
        ASSERT_EQ(FfsInit(WriteArchive(payload, m.method).c_str()), 1);
        const int opened = MemoryGetStatistics().bytes;
        for (uint32_t piece : kPieces) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            EXPECT_EQ(ReadInPieces(kName, piece), payload);
        }
        // The decoders' buffers, never the entry: under 400 KB above the open
        // archive (method 1's 192 KB and the 128 KB of input at most).
        EXPECT_LT(MemoryGetStatistics().peak_bytes - opened, 400 * 1024);
        Bytes whole(size);
        ASSERT_EQ(FfsLoad(kName, whole.data(), size), 1);
        EXPECT_EQ(whole, payload);
        FfsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0);
    }
    // No archive open: the plain file of that name, in pieces too.
    std::string plain = ScratchDir() + kName;
    WriteFile(plain, payload);
    for (uint32_t piece : {1u, 4096u, size + 1}) EXPECT_EQ(ReadInPieces(plain.c_str(), piece), payload);
}

// A stream cut in the middle (its header still claiming every byte) is read
// up to where it breaks; that read fails with the decoder's reason, and the
// entry is closed.
TEST_F(FfsPiecesTest, DamageInTheMiddleFailsTheReadWithItsReason) {
    const Bytes payload = Payload(200 * 1024);
    struct Case {
        const char* what;
        PackMethod method;
        const char* reason;  // how the decoder's line begins
    };
    const Case kCases[] = {
        {"method 1", PACK_METHOD_1, "Opcode "},  // "... at byte N cut short"
        {"method 2", PACK_METHOD_2, "Stream cut short: symbols read past its end"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes stream;
        WriteArchive(payload, c.method, &stream);
        stream.resize(stream.size() * 2 / 3);
        // The cut stream is the whole stored entry of a new archive.
        PackOptions options;
        options.method = PACK_STORED;
        Bytes out;
        std::vector<PackedEntry> entries;
        std::string error;
        Bytes disguised = stream;
        disguised[0] = 'X';  // stored as it is, then given its tag back
        ASSERT_EQ(PackArchive({{kName, disguised}}, options, &out, &entries, &error), 1) << error;
        out[out.size() - stream.size()] = stream[0];
        std::string path = ScratchDir() + "cut.bin";
        WriteFile(path, out);
        ASSERT_EQ(FfsInit(path.c_str()), 1);

        // The reason the decoder gives for the cut stream decoded whole.
        std::string expected;
        {
            LogCapture whole;
            Bytes out(payload.size());
            int length = static_cast<int>(stream.size()), size = static_cast<int>(out.size());
            EXPECT_EQ(c.method == PACK_METHOD_1 ? Cmp1Unpack(stream.data(), length, out.data(), size)
                                                : Cmp2Unpack(stream.data(), length, out.data(), size),
                      0);
            expected = whole.Text();
            EXPECT_EQ(expected.rfind(c.reason, 0), 0u) << expected;
        }

        LogCapture log;
        uint32_t size = 0;
        ASSERT_EQ(FfsOpenEntry(kName, &size), 1) << FfsLastReason();
        ASSERT_EQ(size, payload.size());
        Bytes buffer(4096);
        size_t good = 0;
        uint32_t got = 0;
        while (FfsReadEntry(buffer.data(), 4096, &got) && got > 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, payload.begin() + good)) << "at " << good;
            good += got;
        }
        EXPECT_EQ(got, 0u);
        EXPECT_GT(good, 0u);
        EXPECT_LT(good, payload.size());
        EXPECT_STREQ(FfsLastReason(), "Failed to decompress file");
        EXPECT_EQ(log.Text(), expected + "Failed to decompress file\n");
        EXPECT_EQ(FfsReadEntry(buffer.data(), 4096, &got), 0);
        EXPECT_STREQ(FfsLastReason(), "FFS: No entry open");
        FfsRemove();
    }
}

}  // namespace

namespace {

// The reader keeps its own place in the file: measuring another entry between
// pieces changes nothing, while loading one closes the entry (the decoders
// are shared), and the next read says so.
TEST_F(FfsPiecesTest, OtherCallsBetweenPieces) {
    const Bytes payload = Payload(100 * 1024);
    PackOptions options;
    Bytes out;
    std::vector<PackedEntry> entries;
    std::string error;
    ASSERT_EQ(PackArchive({{kName, payload}, {"other.txt", Bytes(5000, 'o')}}, options, &out, &entries, &error), 1);
    std::string path = ScratchDir() + "two.bin";
    WriteFile(path, out);
    ASSERT_EQ(FfsInit(path.c_str()), 1);

    uint32_t size = 0, other = 0, got = 0;
    ASSERT_EQ(FfsOpenEntry(kName, &size), 1);
    Bytes all(size);
    ASSERT_EQ(FfsReadEntry(all.data(), 40000, &got), 1);
    ASSERT_EQ(FfsGetSize("other.txt", &other), 1);
    EXPECT_EQ(other, 5000u);
    ASSERT_EQ(FfsReadEntry(all.data() + 40000, size, &got), 1);
    EXPECT_EQ(got, size - 40000);
    EXPECT_EQ(all, payload);
    EXPECT_EQ(FfsReadEntry(all.data(), size, &got), 1);
    EXPECT_EQ(got, 0u);  // all handed out

    ASSERT_EQ(FfsOpenEntry(kName, &size), 1);
    ASSERT_EQ(FfsReadEntry(all.data(), 1000, &got), 1);
    Bytes loaded(other);
    ASSERT_EQ(FfsLoad("other.txt", loaded.data(), other), 1);
    EXPECT_EQ(FfsReadEntry(all.data(), 1000, &got), 0);
    EXPECT_STREQ(FfsLastReason(), "FFS: No entry open");
}

}  // namespace

namespace {

// The reader's 64 KB window. Stored and read from the start in pieces of
// one byte, the entries lie so that the second record spans the first
// window's end and the third entry's first bytes (the peek that tells its
// method) span the second's; then entries of exactly the window, of more than
// three windows, of one byte, and of one byte more than the window. Each
// method's archive is read in stored order in pieces of several sizes (turbo
// stays on: no search between entries), then out of order, whole and in
// pieces, with the window holding other bytes each time.
TEST_F(FfsPiecesTest, EntriesAroundTheWindowInAnyOrder) {
    constexpr size_t kWindow = 64 * 1024;
    const char* const kNames[] = {"e0", "e1", "e2", "e3", "e4", "e5"};
    constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
    const size_t first_record = FFS_HEADER_SIZE + kCount * FFS_ENTRY_SIZE;
    // Sizes by position in stored order (the order of the names' hashes).
    const size_t kSizes[kCount] = {
        kWindow - 4 - first_record - FFS_RECORD_SIZE,   // the next record: 4 bytes on each side of the edge
        2 * kWindow - 8 - (kWindow + 4) - FFS_RECORD_SIZE,  // the next entry's peek: 8 bytes on each side
        kWindow, 3 * kWindow + 5, 1, kWindow + 1};
    // The stored order first, from a pack of the names alone.
    PackOptions options;
    options.turbo = true;
    std::vector<PackedEntry> order;
    Bytes out;
    std::string error;
    std::vector<PackInput> files;
    for (const char* name : kNames) files.push_back({name, Bytes(1, 'x')});
    ASSERT_EQ(PackArchive(files, options, &out, &order, &error), 1) << error;
    std::map<std::string, Bytes> payload;
    for (size_t i = 0; i < kCount; i++) {
        Bytes bytes = Payload(kSizes[i]);
        for (uint8_t& byte : bytes) byte ^= static_cast<uint8_t>(i + 1);  // no two entries alike
        payload[order[i].name] = bytes;
    }
    files.clear();
    for (const auto& [name, bytes] : payload) files.push_back({name, bytes});

    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.what);
        options.method = m.method;
        ASSERT_EQ(PackArchive(files, options, &out, &order, &error), 1) << error;
        if (m.method == PACK_STORED) {
            // The layout the sizes were chosen for.
            size_t second_record = first_record + FFS_RECORD_SIZE + order[0].stored_size;
            size_t third_data = second_record + FFS_RECORD_SIZE + order[1].stored_size + FFS_RECORD_SIZE;
            ASSERT_EQ(second_record, kWindow - 4);
            ASSERT_EQ(third_data, 2 * kWindow - 8);
        }
        std::string path = ScratchDir() + "window.bin";
        WriteFile(path, out);
        for (uint32_t piece : {1u, 4093u, 65536u, 1u << 20}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            ASSERT_EQ(FfsInit(path.c_str()), 1);
            for (const PackedEntry& entry : order) {
                EXPECT_EQ(ReadInPieces(entry.name.c_str(), piece), payload[entry.name]) << entry.name;
                EXPECT_TRUE(FfsGetArchive()->flags & FFS_TURBO) << entry.name;
            }
        }
        for (size_t i = kCount; i-- > 0;) {
            const Bytes& bytes = payload[order[i].name];
            Bytes whole(bytes.size());
            uint32_t size = 0;
            ASSERT_EQ(FfsGetSize(order[i].name.c_str(), &size), 1);
            ASSERT_EQ(FfsLoad(order[i].name.c_str(), whole.data(), size), 1) << FfsLastReason();
            EXPECT_EQ(whole, bytes) << order[i].name;
            EXPECT_EQ(ReadInPieces(order[(i + 3) % kCount].name.c_str(), 7000), payload[order[(i + 3) % kCount].name]);
        }
        EXPECT_FALSE(FfsGetArchive()->flags & FFS_TURBO);
        FfsRemove();
    }
}

}  // namespace
