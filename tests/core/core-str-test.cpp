// The string operations, QuickCrc and Crc32, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bramble-core.h"
#include "bramble-str.h"
#include "crc32-reference.h"
#include "test-support.h"

namespace {

TEST(Str, LengthCopyAppend) {
    EXPECT_EQ(StrLen(""), 0);
    EXPECT_EQ(StrLen("setup.exe"), 9);
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StrCopy(buffer, "C:\\Acme"), 1);
    EXPECT_STREQ(buffer, "C:\\Acme");
    EXPECT_EQ(StrAppend(buffer, "\\bin"), 1);
    EXPECT_EQ(StrAppend(buffer, ""), 1);
    EXPECT_STREQ(buffer, "C:\\Acme\\bin");
    EXPECT_EQ(buffer[12], 'Z');  // the terminator and nothing after it
    EXPECT_EQ(StrCopy(buffer, ""), 1);
    EXPECT_STREQ(buffer, "");
}

TEST(Str, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int equal;
        int equal_no_case;
    };
    const Case kCases[] = {
        {"", "", 1, 1},
        {"install", "install", 1, 1},
        {"install", "INSTALL", 0, 1},
        {"Install Path", "iNSTALL pATH", 0, 1},
        {"install", "installer", 0, 0},  // a text and a longer one that begins with it
        {"installer", "install", 0, 0},
        {"[a]", "[A]", 0, 1},
        {"@", "`", 0, 0},                // neighbours of the letters do not fold
        {"[", "{", 0, 0},
        {"\xE9t\xE9", "\xC9T\xC9", 0, 0},  // bytes above 127 stand for themselves
        {"1.0", "1.0", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(StrEqual(c.a, c.b), c.equal);
        EXPECT_EQ(StrEqualNoCase(c.a, c.b), c.equal_no_case);
        EXPECT_EQ(StrEqualNoCase(c.b, c.a), c.equal_no_case);
    }
}

TEST(Str, CountedComparisons) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int equal;
        int equal_no_case;
    };
    const Case kCases[] = {
        {"abc", "xyz", 0, 1, 1},  // nothing compared
        {"abc", "xyz", -3, 1, 1},
        {"abcdef", "abcxyz", 3, 1, 1},
        {"abcdef", "abcxyz", 4, 0, 0},
        {"ABCdef", "abcXYZ", 3, 0, 1},
        {"ab\0x", "ab\0y", 3, 1, 1},  // the terminator is compared like any byte
        {"ab\0x", "ab\0y", 4, 0, 0},  // ... and does not end the comparison
        {"ab\0X", "ab\0x", 4, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b << " n=" << c.n);
        EXPECT_EQ(StrEqualN(c.a, c.b, c.n), c.equal);
        EXPECT_EQ(StrEqualNoCaseN(c.a, c.b, c.n), c.equal_no_case);
    }
}

TEST(Str, Find) {
    struct Case {
        const char* text;
        const char* pattern;
        int found_at;          // -1: not found
        int found_no_case_at;
    };
    const Case kCases[] = {
        {"C:\\ACME\\SETUP.EXE", ".exe", -1, 13},
        {"C:\\acme\\setup.exe", ".exe", 13, 13},
        {"a.exe.exe", ".exe", 1, 1},  // the first occurrence wins
        {"", ".exe", -1, -1},
        {"", "", -1, -1},             // an empty text never matches
        {"abc", "", 0, 0},            // an empty pattern matches at the first byte
        {"abc", "abcd", -1, -1},      // a pattern longer than the rest of the text
        {"xxABab", "ab", 4, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern);
        const char* position = "not touched";
        EXPECT_EQ(StrFind(c.text, c.pattern, &position), c.found_at >= 0);
        EXPECT_EQ(position, c.found_at >= 0 ? c.text + c.found_at : nullptr);
        position = "not touched";
        EXPECT_EQ(StrFindNoCase(c.text, c.pattern, &position), c.found_no_case_at >= 0);
        EXPECT_EQ(position, c.found_no_case_at >= 0 ? c.text + c.found_no_case_at : nullptr);
    }
}

TEST(Str, UpperAndReverseInPlace) {
    struct Case {
        const char* text;
        const char* upper;
        const char* reversed;
    };
    const Case kCases[] = {
        {"", "", ""},
        {"a", "A", "a"},
        {"ab", "AB", "ba"},
        {"Setup-1.exe", "SETUP-1.EXE", "exe.1-puteS"},
        {"z{`a\xE9", "Z{`A\xE9", "\xE9" "a`{z"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(StrUpper(buffer), 1);
        EXPECT_STREQ(buffer, c.upper);
        std::strcpy(buffer, c.text);
        EXPECT_EQ(StrReverse(buffer), 1);
        EXPECT_STREQ(buffer, c.reversed);
    }
}

TEST(Checksums, QuickCrc) {
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case kCases[] = {
        {"", 0},
        {"A", 65},
        {"AB", 65 ^ (66 << 7)},  // 8513
        {"ab", 8513},
        {"aB", 8513},
        // The sixth byte goes back to a shift of 0; 'E' << 27 loses its top bits.
        {"ABCDEF", 65u ^ (66u << 7) ^ (67u << 13) ^ (68u << 20) ^ (69u << 27) ^ 70u},
        {"abcdef", 65u ^ (66u << 7) ^ (67u << 13) ^ (68u << 20) ^ (69u << 27) ^ 70u},
        {"\xE9", 0xE9},          // not folded
        {"1", '1'},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        uint32_t hash = 0xDEADBEEF;
        EXPECT_EQ(QuickCrc(c.text, &hash), 1);
        EXPECT_EQ(hash, c.hash);
    }
    EXPECT_EQ(65u ^ (66u << 7), 8513u);
}

TEST(Checksums, Crc32KnownValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // Check values of the reflected CRC-32 as published with the algorithm
    // (ITU-T V.42, IEEE 802.3) and commonly quoted test strings.
    const Case kCases[] = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"INSTALL.DAT", SlowCrc32(reinterpret_cast<const unsigned char*>("INSTALL.DAT"), 11)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Crc32(c.text, static_cast<int>(std::strlen(c.text))), c.crc);
    }
}

// The lookup table gives the same values as building each entry on the spot.
TEST(Checksums, Crc32MatchesTheTablelessForm) {
    unsigned char data[1031];
    uint32_t seed = 12345;
    for (unsigned char& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    for (int i = 0; i < 256; ++i) data[i] = static_cast<unsigned char>(i);  // every byte value
    for (int length : {1, 2, 3, 255, 256, 1031}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Crc32(data, length), SlowCrc32(data, length));
    }
    // Long data goes eight bytes at a time: any start, any remainder, and
    // sums continued over pieces give the same CRC.
    for (int start : {0, 1, 3}) {
        for (int length : {63, 64, 65, 71, 72, 1000}) {
            SCOPED_TRACE(testing::Message() << start << "+" << length);
            EXPECT_EQ(Crc32(data + start, length), SlowCrc32(data + start, length));
            for (int cut : {0, 7, 64, length}) {
                if (cut > length) continue;
                EXPECT_EQ(Crc32Update(Crc32(data + start, cut), data + start + cut, length - cut),
                          SlowCrc32(data + start, length));
            }
        }
    }
}

TEST(Str, NullPointersAreFatalAssertions) {
    struct Case {
        const char* name;
        std::function<void()> body;
    };
    char buffer[4] = "";
    const Case kCases[] = {
        {"StrLen", [] { StrLen(nullptr); }},
        {"StrCopy", [&] { StrCopy(buffer, nullptr); }},
        {"StrFind position", [] { StrFind("a", "a", nullptr); }},
        {"StrReverse", [] { StrReverse(nullptr); }},
        {"QuickCrc hash", [] { QuickCrc("a", nullptr); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string log = RunFatal(c.body, "BOX Assert failed, program exiting\\.\\.\\.: Pointer is NULL");
        EXPECT_EQ(log.rfind("\n\nASSERT(0): Pointer is NULL\n       (..\\..\\BRAMBLE\\bramble-str/", 0), 0u) << log;
    }
    const std::string log = RunFatal([] { Crc32(nullptr, 0); }, "Pointer is NULL");
    EXPECT_NE(log.find("(..\\..\\BRAMBLE\\bramble-core/"), std::string::npos) << log;
}

}  // namespace
