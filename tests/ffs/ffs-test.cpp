// Tests of the archive reader: opening bare and appended archives and the
// reasons for refusing damaged ones, name hashing, the probing directory
// search, turbo reading, size checks, damaged entries, reopening, and the
// plain-file fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A literal's bytes, embedded zeros included.
template <size_t N>
Bytes Raw(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

void PutLe32(Bytes* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void SetLe32(Bytes* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

uint32_t HashOf(const std::string& name, uint32_t flags) {
    uint32_t hash = 0;
    EXPECT_EQ(FfsHashNameWithFlags(name.c_str(), flags, &hash), 1) << name;
    return hash;
}

// One entry for the test writer: its name (or a raw hash) and its stored data.
struct TestEntry {
    std::string name;
    Bytes data;
    uint32_t raw_hash = 0;  // used instead of the name's hash when name is empty
};

// Lays out an archive the way the packer does: sorted directory, records in
// directory order without gaps; behind stub with a trailer when stub is given.
// *order receives the entries' indexes in stored order.
Bytes BuildArchive(std::vector<TestEntry> entries, uint32_t flags, const std::string& stub = "",
                   std::vector<std::string>* order = nullptr) {
    std::vector<std::pair<uint32_t, const TestEntry*>> sorted;
    for (const TestEntry& entry : entries) {
        sorted.push_back({entry.name.empty() ? entry.raw_hash : HashOf(entry.name, flags), &entry});
    }
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    Bytes out = FromString(stub);
    uint32_t base = static_cast<uint32_t>(stub.size());
    uint32_t count = static_cast<uint32_t>(sorted.size());
    out.insert(out.end(), FFS_MAGIC, FFS_MAGIC + FFS_TAG_SIZE);
    PutLe32(&out, count);
    PutLe32(&out, ~count);
    PutLe32(&out, flags);
    uint32_t position = base + FFS_HEADER_SIZE + FFS_ENTRY_SIZE * count;
    for (auto& [hash, entry] : sorted) {
        PutLe32(&out, hash);
        PutLe32(&out, position);
        position += FFS_RECORD_SIZE + static_cast<uint32_t>(entry->data.size());
    }
    for (auto& [hash, entry] : sorted) {
        PutLe32(&out, hash);
        PutLe32(&out, static_cast<uint32_t>(entry->data.size()));
        out.insert(out.end(), entry->data.begin(), entry->data.end());
        if (order) order->push_back(entry->name);
    }
    if (!stub.empty()) PutLe32(&out, base);
    return out;
}

// Hand-coded streams for "abc": method 1 (one literal run, end marker) and
// method 2 (three literals from the fresh tree), and "abc" four times in method 2.
const Bytes kMethod1Abc = {'F', 'F', 'C', '!', 3, 0, 0, 0, 0x30, 'a', 'b', 'c', 0x01, 0x00, 0x00, 0x00};
const Bytes kMethod2Abc = {0x46, 0x46, 0x43, 0x40, 0xFC, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x20};
const Bytes kMethod2Abc4 = {0x46, 0x46, 0x43, 0x40, 0xF3, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x32, 0x60, 0x20};

// Files of the tests, in this program's scratch folder.
std::string Scratch(const std::string& name) { return ScratchDir() + name; }
std::string ArchivePath() { return Scratch("archive.bin"); }
const char kLog[] = "ffs-test.log";

class FfsTest : public testing::Test {
  protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        // The log goes beside the scratch folder's program.
        DebugRemove();
        DebugInitFrom(ScratchProgram().c_str(), kLog, LOG_FILE);
    }
    void TearDown() override {
        FfsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "the reader leaked";
        MemoryRemove();
        DebugRemove();
        DebugInitFrom(ScratchProgram().c_str(), kLog, 0);
    }
    // The log written since the last call.
    std::string NewLog() {
        std::string all = ReadText(DebugLogPath());
        std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return fresh;
    }
    int Open(const Bytes& file) {
        WriteFile(ArchivePath(), file);
        return FfsInit(ArchivePath().c_str());
    }
    // FfsGetSize and FfsLoad of name as every caller does them; "<size>" or
    // "<load>" names the call that failed.
    std::string Load(const std::string& name) {
        uint32_t size = 0;
        if (!FfsGetSize(name.c_str(), &size)) return "<size>";
        std::string buffer(size + 1, '\0');
        if (!FfsLoad(name.c_str(), buffer.data(), size)) return "<load>";
        return buffer.substr(0, size);
    }
    bool Turbo() { return FfsGetArchive() != nullptr && (FfsGetArchive()->flags & FFS_TURBO); }

    size_t seen_ = 0;
};

// The 35-byte archive of one stored entry "A.TXT", bare and behind a program.
TEST_F(FfsTest, OpensTheSmallestArchive) {
    const Bytes bare = {0x46, 0x46, 0x53, 0x21, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                        0x02, 0x00, 0x00, 0x00, 0x34, 0x9A, 0x8D, 0x96, 0x18, 0x00, 0x00, 0x00,
                        0x34, 0x9A, 0x8D, 0x96, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
    const std::string stub = "MZ\x90 a program before the archive";
    Bytes appended_bytes = FromString(stub);
    for (size_t i = 0; i < bare.size(); i++) {
        uint8_t byte = bare[i];
        // The directory's offset is absolute: it moves with the archive.
        if (i == 20) byte = static_cast<uint8_t>(byte + stub.size());
        appended_bytes.push_back(byte);
    }
    PutLe32(&appended_bytes, static_cast<uint32_t>(stub.size()));
    const Bytes& appended = appended_bytes;
    EXPECT_EQ(BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE), bare);

    for (const Bytes* file : {&bare, &appended}) {
        SCOPED_TRACE(file == &bare ? "bare" : "appended");
        ASSERT_EQ(Open(*file), 1);
        EXPECT_EQ(NewLog(), "Flat/Fast File System Initialized...\n");
        EXPECT_EQ(Load("a.txt"), "abc");
        EXPECT_EQ(Load("A.TXT"), "abc");
        EXPECT_EQ(Load("b.txt"), "<size>");
        char buffer[4] = {};
        EXPECT_EQ(FfsLoad("b.txt", buffer, 3), 0);
        EXPECT_EQ(NewLog(), "") << "a missing name is not logged";
        EXPECT_EQ(FfsRemove(), 1);
        EXPECT_EQ(FfsGetArchive(), nullptr);
        EXPECT_EQ(NewLog(), "Flat/Fast File System Removed...\n");
    }
}

// ---- Signed programs ---------------------------------------------------------------

// PE layout of the programs below: the PE header at 0x40, then the file
// header, then the optional header (PE32 or PE32+) with 16 data directories.
constexpr size_t kPeAt = 0x40;
constexpr size_t kOptionalAt = kPeAt + 4 + 20;
size_t SecurityAt(bool plus) { return kOptionalAt + (plus ? 112 : 96) + 4 * 8; }

// A program of length bytes with the headers a signer reads (no code: the
// reader only looks at the headers).
std::string PeProgram(size_t length, bool plus = false) {
    Bytes out(length, 'p');
    std::fill(out.begin(), out.begin() + 0x200, uint8_t{0});
    out[0] = 'M';
    out[1] = 'Z';
    SetLe32(&out, 0x3C, kPeAt);
    std::memcpy(&out[kPeAt], "PE\0\0", 4);
    const uint16_t optional_size = plus ? 240 : 224;
    out[kPeAt + 4 + 16] = optional_size & 0xFF;
    out[kPeAt + 4 + 17] = optional_size >> 8;
    out[kOptionalAt] = 0x0B;
    out[kOptionalAt + 1] = plus ? 0x02 : 0x01;
    SetLe32(&out, kOptionalAt + (plus ? 108 : 92), 16);
    return std::string(out.begin(), out.end());
}

// Signs program as a signer does: zeros up to a multiple of 8 (or pad_byte
// instead of zeros), then a certificate table of 24 bytes named by the
// security directory. The table's last bytes hold no archive's offset.
Bytes Sign(Bytes program, bool plus = false, uint8_t pad_byte = 0) {
    while (program.size() % FFS_CERTIFICATE_ALIGN != 0) program.push_back(pad_byte);
    const uint32_t offset = static_cast<uint32_t>(program.size());
    PutLe32(&program, 24);          // WIN_CERTIFICATE: length,
    PutLe32(&program, 0x00020200);  // revision 2.0, type PKCS#7
    program.insert(program.end(), 16, 0xEE);
    SetLe32(&program, SecurityAt(plus), offset);
    SetLe32(&program, SecurityAt(plus) + 4, 24);
    return program;
}

TEST_F(FfsTest, OpensSignedPrograms) {
    // Every amount of padding in front of the table, in both PE formats.
    for (bool plus : {false, true}) {
        for (size_t stub = 0x400; stub < 0x408; ++stub) {
            SCOPED_TRACE(std::to_string(stub) + (plus ? " PE32+" : " PE32"));
            ASSERT_EQ(Open(Sign(BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE, PeProgram(stub, plus)), plus)),
                      1) << NewLog();
            EXPECT_EQ(Load("a.txt"), "abc");
            FfsRemove();
        }
    }
}

TEST(FfsFindCertificateTable, ReadsOnlyTheHeadAndChecksEveryOffset) {
    const Bytes signed_program = Sign(BuildArchive({}, 0, PeProgram(0x400)));
    const long long size = static_cast<long long>(signed_program.size());
    FfsCertificateTable table = {};
    ASSERT_EQ(FfsFindCertificateTable(signed_program.data(), size, size, &table), 1);
    EXPECT_EQ(table.size, 24u);
    EXPECT_EQ(table.offset + table.size, size);
    // Headers cut off by the head's length are not read.
    EXPECT_EQ(FfsFindCertificateTable(signed_program.data(), SecurityAt(false) + 4, size, &table), 0);
    EXPECT_EQ(FfsFindCertificateTable(signed_program.data(), 0, size, &table), 0);
    // A table the file cannot hold.
    EXPECT_EQ(FfsFindCertificateTable(signed_program.data(), size, size - 1, &table), 0);
}

TEST_F(FfsTest, RefusesFilesThatHoldNoArchive) {
    Bytes good = BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE, "stub");
    Bytes bad_check = BuildArchive({}, 0);
    SetLe32(&bad_check, 4, 8);
    SetLe32(&bad_check, 8, static_cast<uint32_t>(-8));
    Bytes short_directory = BuildArchive({{"a", FromString("x")}, {"b", FromString("y")}}, 0);
    short_directory.resize(FFS_HEADER_SIZE + FFS_ENTRY_SIZE + 4);
    Bytes huge_count = BuildArchive({}, 0);
    SetLe32(&huge_count, 4, 0x0FFFFFFF);
    SetLe32(&huge_count, 8, ~0x0FFFFFFFu);
    // Signed programs with crafted headers: none moves the reader off the
    // file's last four bytes (0xEEEEEEEE, no archive), or makes it read
    // outside the file.
    const Bytes signed_good = Sign(BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE, PeProgram(0x403)));
    const size_t security = SecurityAt(false);
    auto crafted = [&](size_t at, uint32_t value) {
        Bytes file = signed_good;
        SetLe32(&file, at, value);
        return file;
    };
    const uint32_t table_offset = static_cast<uint32_t>(signed_good.size() - 24);
    Bytes optional_short = signed_good;
    optional_short[kPeAt + 4 + 16] = 92;  // the optional header ends before its directories
    // The PE header's file header past the head the reader looks at.
    Bytes far_header = Sign(BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE, PeProgram(0x1100)));
    SetLe32(&far_header, 0x3C, FFS_PE_HEAD_SIZE - 8);
    std::memcpy(&far_header[FFS_PE_HEAD_SIZE - 8], "PE\0\0", 4);

    struct Case {
        const char* what;
        Bytes file;
        std::string log;
    };
    const std::string no_data = "File '" + ArchivePath() + "' doesn't contain FFS data!\n";
    const Case kCases[] = {
        {"trailer 0", Raw("MZ program\0\0\0\0"), no_data},
        {"trailer at the end", Raw("MZ program\x0e\0\0\0"), no_data},
        {"shorter than a trailer", FromString("MZ"), no_data},
        {"empty", {}, no_data},
        {"trailer at other bytes", Raw("MZFFS?..\x02\0\0\0"),
         "FFS Does not contain proper tag (Read 2 from 8)!!!\n"},
        {"count 8 with check -8", bad_check, "FFS: CMatch Fail 8 != 7\n"},
        {"header cut short", Raw("FFS!\x01\0\0\0"), "FFS: CMatch Fail 0 != -1\n"},
        {"directory cut short", short_directory, "FFS: Directory cut short (2 entries)\n"},
        {"directory larger than the file", huge_count, "FFS: Directory cut short (268435455 entries)\n"},
        {"certificate table past the end", crafted(security, table_offset + 8), no_data},
        {"certificate table wrapping 32 bits", crafted(security, 0xFFFFFFF0), no_data},
        {"certificate table larger than the file", crafted(security + 4, 0xFFFFFF00), no_data},
        {"certificate table not ending the file", crafted(security + 4, 16), no_data},
        {"certificate table at offset 0", crafted(security, 0), no_data},
        {"no security directory", crafted(kOptionalAt + 92, 4), no_data},
        {"optional header too short", optional_short, no_data},
        {"PE header past the head", far_header, no_data},
        {"PE header past the file", crafted(0x3C, 0x7FFFFFF0), no_data},
        {"padding that is not zeros", Sign(BuildArchive({{"a.txt", FromString("abc")}}, FFS_NOCASE,
                                                        PeProgram(0x403)), false, 0x01), no_data},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(c.file), 0);
        EXPECT_EQ(NewLog(), c.log);
        EXPECT_EQ(FfsGetArchive(), nullptr);
        // The failed opening leaves the next one unharmed.
        FfsRemove();
        ASSERT_EQ(Open(good), 1);
        EXPECT_EQ(Load("a.txt"), "abc");
        FfsRemove();
        NewLog();
    }
    const std::string missing = Scratch("missing.bin");
    EXPECT_EQ(FfsInit(missing.c_str()), 0);
    EXPECT_EQ(NewLog(), "Couldn't open flat file '" + missing + "'!\n");
    // A directory the tracked heap cannot hold is refused, not allocated: a
    // sparse file of 128 MiB behind a header that counts 16 Mi entries.
    {
        const uint32_t count = 16u << 20;
        Bytes header = BuildArchive({}, 0);
        SetLe32(&header, 4, count);
        SetLe32(&header, 8, ~count);
        WriteFile(ArchivePath(), header);
        std::FILE* file = std::fopen(ArchivePath().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fseek(file, FFS_HEADER_SIZE + long{count} * FFS_ENTRY_SIZE - 1, SEEK_SET);
        std::fputc(0, file);
        std::fclose(file);
        EXPECT_EQ(FfsInit(ArchivePath().c_str()), 0);
        EXPECT_EQ(NewLog(), "FFS: Directory too large (16777216 entries)\n");
        RemoveFile(ArchivePath());
    }
    // An archive of no entries opens and finds nothing.
    ASSERT_EQ(Open(BuildArchive({}, FFS_NOCASE)), 1);
    EXPECT_EQ(Load("a.txt"), "<size>");
}

TEST(FfsHashNameWithFlags, IsCrc32OfTheNameAsTheArchiveSpellsIt) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t hash;
    };
    const Case kCases[] = {
        {"install.dat", FFS_NOCASE, 0x69BD3630},
        {"Install.Dat", FFS_NOCASE, 0x69BD3630},
        {"INSTALL.DAT", FFS_NOCASE | FFS_TURBO, 0x69BD3630},
        {"uninst.exe", FFS_NOCASE, 0x8DE0CC3A},
        {"a.txt", FFS_NOCASE, 0x968D9A34},
        {"A.TXT", 0, 0x968D9A34},
        {"a.txt", 0, Crc32("a.txt", 5)},
        {"dir\\a.txt", FFS_NOCASE, Crc32("DIR\\A.TXT", 9)},  // no path stripping
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashOf(c.name, c.flags), c.hash);
    }
}

TEST_F(FfsTest, CaseMattersOnlyWithoutNoCase) {
    for (uint32_t flags : {0u, uint32_t{FFS_NOCASE}}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(Open(BuildArchive({{"Install.Dat", FromString("script")}}, flags)), 1);
        EXPECT_EQ(Load("Install.Dat"), "script");
        EXPECT_EQ(Load("install.dat"), flags ? "script" : "<size>");
        EXPECT_EQ(Load("INSTALL.DAT"), flags ? "script" : "<size>");
        FfsRemove();
    }
}

// A name that does not fit the 320-byte name buffer is never found, even when
// an entry carries the CRC-32 of all its characters.
TEST_F(FfsTest, NamesOf320CharactersAreNotFound) {
    std::string longest(FFS_NAME_MAX - 1, 'n');
    std::string too_long(FFS_NAME_MAX, 'n');
    ASSERT_EQ(Open(BuildArchive({{longest, FromString("fits")},
                                 {"", FromString("too long"), Crc32(too_long.data(), FFS_NAME_MAX)}},
                                0)),
              1);
    EXPECT_EQ(Load(longest), "fits");
    EXPECT_EQ(Load(too_long), "<size>");
    std::string buffer(8, '\0');
    EXPECT_EQ(FfsLoad(too_long.c_str(), buffer.data(), 8), 0);
    uint32_t hash = 0;
    EXPECT_EQ(FfsNameHash(too_long.c_str(), &hash), 0);
}

// The search's directory: entries 2, 4, 6, ... with a hash below all of them
// just before the array, so that each count sees the next entry as the one
// past its end; a probe outside the directory would find these.
struct SearchFixture {
    std::vector<FfsEntry> storage;
    const FfsEntry* directory;
    explicit SearchFixture(uint32_t largest) : storage(largest + 2) {
        storage[0] = {1, 0xBAD};
        for (uint32_t i = 0; i <= largest; i++) storage[i + 1] = {2 * i + 2, i};
        directory = storage.data() + 1;
    }
    // Every stored hash of the first count entries is found with its offset,
    // and the hashes just outside the directory are missed.
    void Check(uint32_t count, bool every_hash) const {
        FfsEntry out;
        auto found = [&](uint32_t index) {
            return FfsSearchDirectory(directory, count, directory[index].hash, &out) && out.offset == index;
        };
        if (every_hash) {
            for (uint32_t i = 0; i < count; i++) ASSERT_TRUE(found(i)) << "count " << count << ", index " << i;
        } else {
            for (uint32_t i : {0u, count / 3, count / 2, 2 * (count / 3), count - 1}) {
                ASSERT_TRUE(found(i)) << "count " << count << ", index " << i;
            }
        }
        ASSERT_EQ(FfsSearchDirectory(directory, count, directory[count].hash, &out), 0) << "count " << count;
        ASSERT_EQ(FfsSearchDirectory(directory, count, 1, &out), 0) << "count " << count;
        ASSERT_EQ(FfsSearchDirectory(directory, count, 0xFFFFFFFF, &out), 0) << "count " << count;
        ASSERT_EQ(FfsSearchDirectory(directory, count, count | 1, &out), 0) << "count " << count;
    }
};

TEST(FfsSearchDirectory, FindsStoredHashesAndNothingOutsideForEveryCount) {
    SearchFixture fixture(FFS_MAX_ENTRIES);
    FfsEntry out;
    EXPECT_EQ(FfsSearchDirectory(fixture.directory, 0, fixture.directory[0].hash, &out), 0);
    for (uint32_t count = 1; count <= FFS_MAX_ENTRIES; count++) {
        fixture.Check(count, count <= 1024 || count >= FFS_MAX_ENTRIES - 2 || (count & (count - 1)) == 0 ||
                                 ((count + 1) & count) == 0);
        if (HasFatalFailure()) return;
    }
}

// All 2^31 lookups of every size: about a minute natively, so run by hand
// (--gtest_also_run_disabled_tests).
TEST(FfsSearchDirectory, DISABLED_FindsEveryHashForEveryCount) {
    SearchFixture fixture(FFS_MAX_ENTRIES);
    for (uint32_t count = 1; count <= FFS_MAX_ENTRIES; count++) {
        fixture.Check(count, true);
        if (HasFatalFailure()) return;
    }
}

TEST_F(FfsTest, TurboReadsInStoredOrderUntilTheFirstMiss) {
    std::vector<std::string> order;
    Bytes file = BuildArchive({{"one", FromString("1")}, {"two", FromString("22")}, {"three", FromString("333")}},
                              FFS_NOCASE | FFS_TURBO, "", &order);
    auto load_only = [](const std::string& name, size_t size) {
        std::string buffer(size, '\0');
        return FfsLoad(name.c_str(), buffer.data(), static_cast<uint32_t>(size)) ? buffer : "<load>";
    };
    auto size_of = [](const std::string& name) { return name == "one" ? 1 : name == "two" ? 2 : 3; };
    auto text_of = [&](const std::string& name) { return std::string(size_of(name), "123"[size_of(name) - 1]); };

    // Loads in stored order keep turbo on.
    ASSERT_EQ(Open(file), 1);
    for (const std::string& name : order) {
        EXPECT_EQ(load_only(name, size_of(name)), text_of(name));
        EXPECT_TRUE(Turbo()) << name;
    }
    // Past the last entry, and out of order: turbo goes off for good, and the
    // request is still served through the directory.
    EXPECT_EQ(load_only(order[0], size_of(order[0])), text_of(order[0]));
    EXPECT_FALSE(Turbo());
    EXPECT_EQ(load_only(order[1], size_of(order[1])), text_of(order[1]));
    EXPECT_FALSE(Turbo());

    // The usual size query and load: the query reads by turbo, the load that
    // follows finds entry data where a record was expected and searches.
    ASSERT_EQ(Open(file), 1);
    uint32_t size = 0;
    ASSERT_EQ(FfsGetSize(order[0].c_str(), &size), 1);
    EXPECT_TRUE(Turbo());
    EXPECT_EQ(load_only(order[0], size), text_of(order[0]));
    EXPECT_FALSE(Turbo());
    EXPECT_EQ(Load(order[2]), text_of(order[2]));
    EXPECT_EQ(NewLog(), "Flat/Fast File System Initialized...\nFlat/Fast File System Initialized...\n");
}

// Entry data that begins with its own record (hash and a size) is data: after
// FfsGetSize the file stands at it, and the turbo read that follows must not
// take it for the record.
TEST_F(FfsTest, TurboReadsOnlyWhereAnEntryEnds) {
    std::vector<std::string> order;
    BuildArchive({{"a", {}}, {"b", {}}}, FFS_NOCASE, "", &order);
    const std::string first = order[0], second = order[1];
    Bytes data;
    PutLe32(&data, HashOf(first, FFS_NOCASE));
    PutLe32(&data, 12);  // what the whole entry holds, so a wrong read passes the size check
    data.insert(data.end(), {'a', 'b', 'c', 'd'});
    for (const char* stub : {"", "MZ stub"}) {
        SCOPED_TRACE(*stub ? "appended" : "bare");
        ASSERT_EQ(Open(BuildArchive({{first, data}, {second, FromString("the next entry")}}, FFS_NOCASE | FFS_TURBO,
                                    stub)),
                  1);
        EXPECT_EQ(Load(first), std::string(data.begin(), data.end()));
        EXPECT_FALSE(Turbo());
        EXPECT_EQ(Load(second), "the next entry");
        FfsRemove();
    }
}

TEST_F(FfsTest, SizesAreDecodedSizesAndMustMatchExactly) {
    ASSERT_EQ(Open(BuildArchive({{"m1", kMethod1Abc},
                                 {"m2", kMethod2Abc},
                                 {"m2x4", kMethod2Abc4},
                                 {"plain", FromString("hello")}},
                                FFS_NOCASE | FFS_COMPRESSED)),
              1);
    NewLog();
    struct Case {
        const char* name;
        std::string text;
        const char* short_log;  // a load one byte short
        const char* long_log;   // a load one byte long
    };
    const Case kCases[] = {
        {"m1", "abc", "Memory size not the same for compressed (3 != 2)\n",
         "Memory size not the same for compressed (3 != 4)\n"},
        {"m2", "abc", "Memory size not the same for compressed (3 != 2)\n",
         "Memory size not the same for compressed (3 != 4)\n"},
        {"m2x4", "abcabcabcabc", "Memory size not the same for compressed (12 != 11)\n",
         "Memory size not the same for compressed (12 != 13)\n"},
        {"plain", "hello", "Incompatible sizes (5 != 4)\n", "Incompatible sizes (5 != 6)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 0;
        ASSERT_EQ(FfsGetSize(c.name, &size), 1);
        EXPECT_EQ(size, c.text.size());
        std::string buffer(size + 1, '\0');
        EXPECT_EQ(FfsLoad(c.name, buffer.data(), size - 1), 0);
        EXPECT_EQ(NewLog(), c.short_log);
        EXPECT_EQ(FfsLoad(c.name, buffer.data(), size + 1), 0);
        EXPECT_EQ(NewLog(), c.long_log);
        // The archive is still usable.
        EXPECT_EQ(Load(c.name), c.text);
        EXPECT_EQ(NewLog(), "");
    }
}

// Damaged entries fail the call with their reason, read nothing outside the
// file and hand no garbage to a decoder; the archive stays usable.
TEST_F(FfsTest, DamagedEntriesFailWithTheirReason) {
    struct Case {
        const char* what;
        Bytes data;                 // the damaged entry's stored data
        size_t patch_at;            // offset from the entry record, or SIZE_MAX
        uint32_t patch;             // little-endian value written there
        size_t cut;                 // bytes cut off the end of the file
        const char* size_log;       // "-" when FfsGetSize succeeds
        const char* load_log;
    };
    const uint32_t hash = HashOf("bad", FFS_NOCASE);
    char pos_fail[64];
    std::snprintf(pos_fail, sizeof pos_fail, "FFS: Pos Fail %x != %x\n", hash, hash ^ 1);
    char cut_short[64];
    std::snprintf(cut_short, sizeof cut_short, "FFS: Entry cut short (%x)\n", hash);
    Bytes opcode_13 = kMethod1Abc;
    opcode_13[8] = 0x0D;
    // Headers that claim more than the entry's coded bytes can decode to
    // (method 1: 13,107 bytes each; method 2: 48).
    char too_large[96];
    std::snprintf(too_large, sizeof too_large, "FFS: Entry %x too large (1073741824 bytes decoded from 16 stored)\n",
                  hash);
    auto beyond_stored = [&](int decoded) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Decoded size %d is more than 12 stored bytes can hold\n"
                      "FFS: Entry %x too large (%d bytes decoded from 12 stored)\n",
                      decoded, hash, decoded);
        return std::string(line);
    };
    const std::string giga_from_12 = beyond_stored(1 << 30), beyond_192 = beyond_stored(193);
    const Case kCases[] = {
        {"record hash differs", FromString("abc"), 0, hash ^ 1, 0, pos_fail, pos_fail},
        {"stored size 0", FromString("abc"), 4, 0, 0, "", ""},
        // A stored size is checked against the file before anyone allocates it.
        {"stored bytes cut short", FromString("a longer entry of stored bytes"), SIZE_MAX, 0, 10, cut_short,
         cut_short},
        {"stored size past the end", FromString("abc"), 4, 0x7FFFFFF0, 0, cut_short, cut_short},
        {"method-1 size 1 GiB", kMethod1Abc, 12, 0x40000000, 0, too_large, too_large},
        {"method-2 size 1 GiB", kMethod2Abc, 12, ~0x40000000u, 0, giga_from_12.c_str(), giga_from_12.c_str()},
        {"method-2 size 193 from 4 coded bytes", kMethod2Abc, 12, ~193u, 0, beyond_192.c_str(), beyond_192.c_str()},
        {"method-2 header cut short", Raw("FFC@\xFC\xFF"), SIZE_MAX, 0, 0,
         "Unable to get size from compressed data type 2\n", "Unable to get size from compressed data type 2\n"},
        {"method-1 size 0", Bytes(kMethod1Abc.begin(), kMethod1Abc.begin() + 8), 12, 0, 0,
         "Unable to get size from compressed data type 1\n", "Unable to get size from compressed data type 1\n"},
        {"method-2 size 0", kMethod2Abc, 12, 0xFFFFFFFF, 0, "Unable to get size from compressed data type 2\n",
         "Unable to get size from compressed data type 2\n"},
        {"method-1 unknown opcode", opcode_13, SIZE_MAX, 0, 0, "-",
         "Unknown Opcode (13)\nFailed to decompress file\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // "bad" is stored last, so cutting the file shortens it alone.
        std::string good = "good";
        while (HashOf(good, FFS_NOCASE) > hash) good += "!";
        std::vector<std::string> order;
        Bytes file = BuildArchive({{"bad", c.data}, {good, FromString("fine")}}, FFS_NOCASE, "", &order);
        ASSERT_EQ(order.back(), "bad");
        size_t record = file.size() - c.data.size() - FFS_RECORD_SIZE;
        if (c.patch_at != SIZE_MAX) SetLe32(&file, record + c.patch_at, c.patch);
        file.resize(file.size() - c.cut);
        ASSERT_EQ(Open(file), 1);
        NewLog();

        uint32_t size = 0;
        int sized = FfsGetSize("bad", &size);
        EXPECT_EQ(sized, std::string(c.size_log) == "-");
        EXPECT_EQ(NewLog(), sized ? "" : c.size_log);
        std::string buffer(c.data.size() + 16, '\0');
        EXPECT_EQ(FfsLoad("bad", buffer.data(), sized ? size : 3), 0);
        EXPECT_EQ(NewLog(), c.load_log);
        // The tool shows the reader's last line as the reason.
        std::string last = c.load_log;
        if (!last.empty()) last.pop_back();
        EXPECT_EQ(FfsLastReason(), last.substr(last.find_last_of('\n') + 1));
        EXPECT_EQ(Load(good), "fine");
        FfsRemove();
    }
}

// A second opening without FfsRemove replaces the first, whatever the counts.
TEST_F(FfsTest, ReopeningReplacesTheDirectory) {
    std::vector<TestEntry> many;
    for (int i = 0; i < 300; i++) many.push_back({"file" + std::to_string(i), FromString(std::to_string(i * i))});
    Bytes small = BuildArchive({{"only", FromString("one")}}, FFS_NOCASE);
    Bytes large = BuildArchive(many, FFS_NOCASE, "stub program");

    ASSERT_EQ(Open(small), 1);
    ASSERT_EQ(Open(large), 1);
    EXPECT_EQ(FfsGetArchive()->count, 300u);
    for (int i = 0; i < 300; i++) ASSERT_EQ(Load("file" + std::to_string(i)), std::to_string(i * i));
    EXPECT_EQ(Load("only"), "<size>");
    ASSERT_EQ(Open(small), 1);
    EXPECT_EQ(Load("only"), "one");
    EXPECT_EQ(Load("file1"), "<size>");
}

TEST_F(FfsTest, WithoutAnArchiveReadsPlainFiles) {
    const std::string kPlain = Scratch("plain.txt");
    const std::string kNone = Scratch("none.txt");
    WriteFile(kPlain, FromString("hello"));
    EXPECT_EQ(Open(Raw("not an archive\0\0\0\0")), 0);
    NewLog();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "after a failed opening" : "after FfsRemove");
        EXPECT_EQ(Load(kPlain), "hello");
        std::string buffer(8, '\0');
        EXPECT_EQ(FfsLoad(kPlain.c_str(), buffer.data(), 6), 0);
        EXPECT_EQ(NewLog(), "Unable to read from file '" + kPlain + "'\n");
        EXPECT_EQ(Load(kNone), "<size>");
        EXPECT_EQ(FfsLoad(kNone.c_str(), buffer.data(), 1), 0);
        EXPECT_EQ(NewLog(), "");
        FfsRemove();
        NewLog();
    }
    std::remove(kPlain.c_str());
}

}  // namespace
