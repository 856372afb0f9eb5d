// Tests of the integrity manifest: the entry's layout, and the check of an
// open archive: sound archives pass and leave the reader where it was,
// archives without a manifest pass as absent, and each kind of damage fails
// with its own log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-manifest.h"
#include "ffs.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLe32(Bytes* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetLe32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint32_t HashOf(const std::string& name, uint32_t flags) {
    uint32_t hash = 0;
    EXPECT_EQ(FfsHashNameWithFlags(name.c_str(), flags, &hash), 1) << name;
    return hash;
}

struct TestEntry {
    std::string name;
    Bytes data;
};

// Where build put things, for the damage cases.
struct Layout {
    Bytes file;
    size_t header = 0;                 // offset of "FFS!"
    std::vector<size_t> record;        // offset of each entry's record, in input order
    size_t manifest_record = 0;        // offset of the manifest's record (0: none)
};

// Lays an archive out as the packer does (sorted directory, records in
// directory order, trailer behind a stub), with a manifest of every entry when
// asked. listed replaces the manifest's items when given.
Layout Build(const std::vector<TestEntry>& entries, uint32_t flags, bool manifest, const std::string& stub = "",
             const std::vector<FfsManifestItem>* listed = nullptr) {
    struct Item {
        uint32_t hash;
        const Bytes* data;
        int input;  // index in entries, -1 for the manifest
    };
    std::vector<Item> items;
    std::vector<FfsManifestItem> sums;
    for (size_t i = 0; i < entries.size(); i++) {
        const TestEntry& entry = entries[i];
        items.push_back({HashOf(entry.name, flags), &entry.data, static_cast<int>(i)});
        sums.push_back({items.back().hash, Crc32(entry.data.data(), static_cast<int>(entry.data.size()))});
    }
    Bytes manifest_bytes;
    if (manifest) {
        if (listed != nullptr) sums = *listed;
        manifest_bytes.resize(FfsManifestSize(static_cast<uint32_t>(sums.size())));
        EXPECT_EQ(FfsManifestBuild(sums.data(), static_cast<uint32_t>(sums.size()), manifest_bytes.data(),
                                   static_cast<uint32_t>(manifest_bytes.size())),
                  1);
        items.push_back({HashOf(FFS_MANIFEST_NAME, flags), &manifest_bytes, -1});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.hash < b.hash; });

    Layout layout;
    layout.record.resize(entries.size());
    layout.file.assign(stub.begin(), stub.end());
    layout.header = layout.file.size();
    for (char c : std::string("FFS!")) layout.file.push_back(static_cast<uint8_t>(c));
    PutLe32(&layout.file, static_cast<uint32_t>(items.size()));
    PutLe32(&layout.file, ~static_cast<uint32_t>(items.size()));
    PutLe32(&layout.file, flags);
    size_t offset = layout.file.size() + items.size() * FFS_ENTRY_SIZE;
    for (const Item& item : items) {
        PutLe32(&layout.file, item.hash);
        PutLe32(&layout.file, static_cast<uint32_t>(offset));
        offset += FFS_RECORD_SIZE + item.data->size();
    }
    for (const Item& item : items) {
        (item.input < 0 ? layout.manifest_record : layout.record[item.input]) = layout.file.size();
        PutLe32(&layout.file, item.hash);
        PutLe32(&layout.file, static_cast<uint32_t>(item.data->size()));
        layout.file.insert(layout.file.end(), item.data->begin(), item.data->end());
    }
    if (!stub.empty()) PutLe32(&layout.file, static_cast<uint32_t>(layout.header));
    return layout;
}

const std::vector<TestEntry> kEntries = {
    {"install.dat", {'C', 'O', 'M', 'P', 'A', 'N', 'Y'}},
    {"readme.txt", Bytes(70000, 'r')},  // longer than one read of the check
    {"uninst.exe", {'M', 'Z', 0, 1, 2, 3}},
};

class ManifestTest : public testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        FfsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0);
        MemoryRemove();
    }

    // Writes bytes to a file and opens it as the archive.
    void Open(const Bytes& bytes) {
        path_ = ScratchDir() + "manifest.bin";
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        ASSERT_EQ(FfsInit(path_.c_str()), 1);
    }

    std::string path_;
};

TEST_F(ManifestTest, BuildSortsItemsAndSumsItself) {
    FfsManifestItem items[] = {{0x30, 0xAAAAAAAA}, {0x10, 0xBBBBBBBB}, {0x20, 0xCCCCCCCC}};
    Bytes out(FfsManifestSize(3));
    ASSERT_EQ(out.size(), 8u + 3 * 8 + 4);
    ASSERT_EQ(FfsManifestBuild(items, 3, out.data(), static_cast<uint32_t>(out.size())), 1);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "FFM!");
    EXPECT_EQ(GetLe32(out, 4), 3u);
    const uint32_t kExpected[] = {0x10, 0xBBBBBBBB, 0x20, 0xCCCCCCCC, 0x30, 0xAAAAAAAA};
    for (int i = 0; i < 6; i++) EXPECT_EQ(GetLe32(out, 8 + 4 * i), kExpected[i]) << i;
    EXPECT_EQ(GetLe32(out, 32), Crc32(out.data(), 32));

    FfsManifestItem twice[] = {{0x10, 1}, {0x10, 2}};
    Bytes two(FfsManifestSize(2));
    EXPECT_EQ(FfsManifestBuild(twice, 2, two.data(), static_cast<uint32_t>(two.size())), 0);
    EXPECT_EQ(FfsManifestBuild(items, 3, out.data(), static_cast<uint32_t>(out.size()) - 1), 0);
    EXPECT_EQ(FfsManifestSize(FFS_MAX_ENTRIES + 1), 0u);
}

// Sound archives pass, and the reader still reads in stored order with turbo
// on: the check put the file back at the first entry record.
TEST_F(ManifestTest, SoundArchivesPassAndLeaveTheReaderInPlace) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::string stub;
    };
    const Case kCases[] = {
        {"bare", FFS_NOCASE, ""},
        {"appended, turbo", FFS_NOCASE | FFS_TURBO, "MZ a program in front"},
        {"exact case", 0, "MZ"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Layout layout = Build(kEntries, c.flags, true, c.stub);
        Open(layout.file);
        LogCapture log;
        int present = -1;
        EXPECT_EQ(FfsManifestVerify(&present), 1) << log.Text();
        EXPECT_EQ(present, 1);
        EXPECT_EQ(log.Text(), "FFS: Manifest checked, 3 entries sound\n");

        // The first entry in stored order by turbo reading, without a miss.
        uint32_t first = GetLe32(layout.file, layout.header + FFS_HEADER_SIZE);
        uint32_t stored = 0;
        EXPECT_EQ(FfsSeekEntry(first, &stored), 1);
        EXPECT_EQ(FfsGetArchive()->flags, c.flags);
        FfsRemove();
    }
}

TEST_F(ManifestTest, ArchiveWithoutManifestPassesAsAbsent) {
    Open(Build(kEntries, FFS_NOCASE, false).file);
    LogCapture log;
    int present = -1;
    EXPECT_EQ(FfsManifestVerify(&present), 1);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ManifestTest, NoArchiveOpenFails) {
    LogCapture log;
    int present = -1;
    EXPECT_EQ(FfsManifestVerify(&present), 0);
    EXPECT_EQ(log.Text(), "FFS: No archive open to check\n");
}

// Each kind of damage, with the line that names it.
TEST_F(ManifestTest, DamageFailsWithItsReason) {
    const uint32_t flags = FFS_NOCASE;
    const uint32_t readme = HashOf("readme.txt", flags);
    const uint32_t install = HashOf("install.dat", flags);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", readme);
    const std::string readme_hex = hex;

    // A manifest that misses install.dat and lists another entry instead.
    std::vector<FfsManifestItem> other;
    for (const TestEntry& entry : kEntries) {
        other.push_back({HashOf(entry.name, flags), Crc32(entry.data.data(), static_cast<int>(entry.data.size()))});
    }
    other[0].hash = install + 1;
    // A manifest that misses one entry altogether.
    std::vector<FfsManifestItem> shorter(other.begin() + 1, other.end());

    struct Case {
        const char* name;
        const std::vector<FfsManifestItem>* listed;
        void (*damage)(Layout*);
        std::string line;  // the log line's start
    };
    const Case kCases[] = {
        {"a byte of a long entry's data", nullptr,
         [](Layout* l) { l->file[l->record[1] + FFS_RECORD_SIZE + 65537] ^= 0x01; },
         "FFS: Entry " + readme_hex + " damaged (CRC "},
        {"an entry's stored size", nullptr, [](Layout* l) { l->file[l->record[0] + 4] -= 1; }, "FFS: Entry "},
        {"an entry record's hash", nullptr, [](Layout* l) { l->file[l->record[1]] ^= 0x80; }, "FFS: Pos Fail "},
        {"a byte of the manifest", nullptr, [](Layout* l) { l->file[l->manifest_record + FFS_RECORD_SIZE + 9] ^= 4; },
         "FFS: Manifest damaged\n"},
        {"the file cut in the last entry", nullptr, [](Layout* l) { l->file.resize(l->file.size() - 3); },
         "FFS: Entry "},
        {"an entry the manifest does not list", &other, [](Layout*) {}, "FFS: Entry "},
        {"a manifest one item short", &shorter, [](Layout*) {},
         "FFS: Manifest lists the wrong number of entries (28 bytes for 3 entries)\n"},
        {"the directory out of order", nullptr,
         [](Layout* l) { std::swap_ranges(&l->file[16], &l->file[24], &l->file[24]); },
         "FFS: Directory out of order at entry 1\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Layout layout = Build(kEntries, flags, true, "", c.listed);
        c.damage(&layout);
        Open(layout.file);
        LogCapture log;
        int present = -1;
        EXPECT_EQ(FfsManifestVerify(&present), 0);
        EXPECT_EQ(present, 1);
        const std::string text = log.Text();
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        FfsRemove();
    }
}

}  // namespace
