// Tests of the parts of the installation commands that need no window, in
// every build: thousands separators, KiB counts held in 32 bits, the merge of
// a browsed folder with install_dir, the list syntax, the brand stamp, the
// script scramble and the uninstaller record, EXECUTE's modes, and the
// settings of INSTALL DIR, UNINSTALL NAME, BRAND LIST and LISTSERVER, and the
// name of a product's one-at-a-time lock.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "keywords.h"
#include "destination.h"
#include "journal.h"
#include "payload.h"
#include "programs.h"
#include "script-test-support.h"
#include "script.h"

namespace {

// Each command in these scripts starts with the byte 0x16, which M supplies before the command
// name.
#define M "\x16"

// Every test gets a new memory pool and command table; the script is freed before the commands are
// removed, and the block count must be zero before the pool goes.
class OpsTextTest : public testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        CommandsInit();
    }
    void TearDown() override {
        ScriptFree(&script_);
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
    }
    // The previous script is freed first, so a test may load several in turn and TearDown frees
    // only the last; the length is passed, so the text needs no terminator.
    Script* Load(const std::string& text) {
        ScriptFree(&script_);
        ScriptFromText(&script_, text.data(), static_cast<int>(text.size()));
        return script_;
    }
    Script* script_ = nullptr;
};

// INT32_MIN is included because its magnitude, 2147483648, is one more than INT32_MAX, yet it must
// still print as "-2,147,483,648".
TEST(FormatThousands, GroupsOfThreeFromTheRight) {
    const struct {
        int32_t number;
        const char* text;
    } kCases[] = {
        {0, "0"},           {7, "7"},
        {999, "999"},       {1000, "1,000"},
        {2000, "2,000"},    {12345, "12,345"},
        {999999, "999,999"}, {1000000, "1,000,000"},
        {-2000, "-2,000"},  {-999, "-999"},
        {INT32_MAX, "2,147,483,647"}, {INT32_MIN, "-2,147,483,648"},
    };
    for (const auto& c : kCases) {
        char text[THOUSANDS_TEXT_SIZE];
        // Prefilling with 'x' makes a missing terminator show up as trailing x characters in the
        // comparison.
        std::memset(text, 'x', sizeof text);
        FormatThousands(c.number, text);
        EXPECT_STREQ(text, c.text) << c.number;
    }
}

// Bytes are divided by 1024 rounding down and held at INT32_MAX. For example, 2 TiB - 1 KiB is
// 2^31 - 1 KiB, exactly INT32_MAX, and anything larger stays there.
TEST(DiskKb, LargeDrivesAreHeldAtTheLargestCountInsteadOfWrapping) {
    const uint64_t kTiB = 1ull << 40;
    const struct {
        uint64_t bytes;
        int32_t kb;
    } kCases[] = {
        {0, 0},
        {1023, 0},
        {1024, 1},
        {2047, 1},
        {100ull << 30, 100 << 20},                          // 100 GiB
        {2 * kTiB - 1024, INT32_MAX},                       // the last KiB that fits
        {2 * kTiB, INT32_MAX},                              // wrapped, this read as 0 KiB
        {2 * kTiB + 5 * 1024, INT32_MAX},                   // and this as 5 KiB
        {4 * kTiB + 1024, INT32_MAX},                       // and this as 1 KiB
        {UINT64_MAX, INT32_MAX},
    };
    for (const auto& c : kCases) EXPECT_EQ(DiskKbFromBytes(c.bytes), c.kb) << c.bytes;

    // The older call's cluster counts: a product past 32 bits is a large drive.
    EXPECT_EQ(DiskKbFromClusters(8, 512, 1000), 4000);
    EXPECT_EQ(DiskKbFromClusters(64, 4096, 0x100000), 256 << 20);  // 256 GiB: 2^38 bytes
    // The product of three 32-bit maxima is far past 64 bits, yet the result is held at INT32_MAX.
    EXPECT_EQ(DiskKbFromClusters(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), INT32_MAX);
}

// install_dir is appended to the browsed folder, unless the folder already ends in whole leading
// names of install_dir, compared without letter case. In that case the matched tail is replaced by
// install_dir, so "maker\\" becomes "Maker\\Tool\\", while a folder ending in all of install_dir
// keeps its own case. A folder no longer than install_dir always gets it appended.
TEST(DestinationMerge, BrowsedFolderTakesInstallDirOnce) {
    const struct {
        const char* chosen;
        const char* install_dir;
        const char* merged;
    } kCases[] = {
        {"E:\\Apps\\", "", "E:\\Apps\\"},
        {"E:\\Apps\\", "Maker\\Tool\\", "E:\\Apps\\Maker\\Tool\\"},
        {"E:\\Apps\\Maker\\", "Maker\\Tool\\", "E:\\Apps\\Maker\\Tool\\"},
        {"E:\\Apps\\maker\\", "Maker\\Tool\\", "E:\\Apps\\Maker\\Tool\\"},      // letter case ignored
        {"E:\\Apps\\Maker\\Tool\\", "Maker\\Tool\\", "E:\\Apps\\Maker\\Tool\\"},  // already ends with it
        {"E:\\Apps\\MAKER\\TOOL\\", "Maker\\Tool\\", "E:\\Apps\\MAKER\\TOOL\\"},
        {"E:\\Maker\\Tool\\", "Maker\\Tool\\", "E:\\Maker\\Tool\\"},
        {"Maker\\Tool\\", "Maker\\Tool\\", "Maker\\Tool\\Maker\\Tool\\"},     // not longer than D
        {"E:\\", "Tool\\", "E:\\Tool\\"},
        {"E:\\Tool\\Other\\", "Tool\\", "E:\\Tool\\Other\\Tool\\"},
        {"E:\\Maker\\Maker\\", "Maker\\Maker\\Tool\\", "E:\\Maker\\Maker\\Tool\\"},  // the leftmost cut
        {"E:\\Make\\", "Maker\\Tool\\", "E:\\Make\\Maker\\Tool\\"},            // a tail must be whole
    };
    for (const auto& c : kCases) {
        // The buffer is larger than DESTINATION_PATH_SIZE only so strcpy of any case fits; the
        // limit checked is the one passed.
        char path[400] = {};
        std::strcpy(path, c.chosen);
        EXPECT_EQ(DestinationMerge(path, DESTINATION_PATH_SIZE, c.install_dir), 1) << c.chosen;
        EXPECT_STREQ(path, c.merged) << c.chosen << " + " << c.install_dir;
    }
}

// 134 + 6 = 140 characters is accepted and 134 + 11 = 145 is refused. A refusal returns 0 with the
// path exactly as given.
TEST(DestinationMerge, APathPastTheDialogsLimitIsRefusedUnchanged) {
    std::string chosen = "E:\\" + std::string(130, 'a') + "\\";  // 134 characters
    char path[400];
    std::strcpy(path, chosen.c_str());
    EXPECT_EQ(DestinationMerge(path, DESTINATION_PATH_SIZE, "Maker\\"), 1);  // 140
    std::strcpy(path, chosen.c_str());
    EXPECT_EQ(DestinationMerge(path, DESTINATION_PATH_SIZE, "Maker\\Tool\\"), 0);  // 145
    EXPECT_EQ(path, chosen);
    // A browsed folder longer than the dialog holds is refused even when
    // nothing is appended.
    std::string long_folder = "E:\\" + std::string(200, 'b') + "\\";
    std::strcpy(path, long_folder.c_str());
    EXPECT_EQ(DestinationMerge(path, DESTINATION_PATH_SIZE, ""), 0);
    EXPECT_EQ(path, long_folder);
}

// The result is 0 with no -dir= switch, 1 when one is found (the last one wins, in any letter
// case, and quotes may wrap the whole switch), and -1 when the value is too long, which also
// leaves the path empty; "-directory" is not the switch.
TEST(DestinationDirSwitch, QuotedPathsAndPathsPastTheLimit) {
    const struct {
        std::string line;
        int result;
        const char* path;
    } kCases[] = {
        {"setup.exe -silent", 0, ""},
        {"setup.exe -silent -dir=C:\\Tool", 1, "C:\\Tool"},
        {"\"C:\\My Setup\\setup.exe\" \"-dir=C:\\Program Files\\Tool\" -silent", 1, "C:\\Program Files\\Tool"},
        {"setup.exe -DIR=D:\\x\\ -dir=E:\\y\\", 1, "E:\\y\\"},  // the last one counts
        {"setup.exe -dir=", 1, ""},
        {"setup.exe -directory", 0, ""},
        {"setup.exe -dir=C:\\" + std::string(140, 'p'), 1, nullptr},  // 143 characters: still fits
        {"setup.exe -dir=C:\\" + std::string(141, 'p'), -1, ""},
        {"setup.exe -dir=C:\\" + std::string(400, 'p'), -1, ""},
    };
    for (const auto& c : kCases) {
        char path[DESTINATION_PATH_SIZE + 4];
        // Filling the buffer with 'G' lets the check of path[DESTINATION_PATH_SIZE] catch any
        // write past the size the function is given.
        std::memset(path, 'G', sizeof path);
        EXPECT_EQ(DestinationDirSwitch(c.line.c_str(), path), c.result) << c.line;
        // The 143-character case has no expected text, so only its result and the guard byte are
        // checked.
        if (c.path) {
            EXPECT_STREQ(path, c.path) << c.line;
        }
        EXPECT_EQ(path[DESTINATION_PATH_SIZE], 'G') << c.line;
    }
}

// A name runs to a comma or to CR/LF. Leading spaces are kept, and two commas in a row give an
// empty name. At the line end the position stays on '\r', so further calls keep returning 1 with
// an empty name.
TEST(PayloadList, NamesRunToACommaOrTheEndOfTheArgument) {
    const char* list = "a.txt,docs\\b.txt, c.txt,$1sys\\d.dll,,e\r\nnext line";
    const char* position = list;
    std::vector<std::string> names;
    char name[PAYLOAD_NAME_SIZE];
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(PayloadNextName(&position, name), 1);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "docs\\b.txt", " c.txt", "$1sys\\d.dll", "", "e"}));
    EXPECT_EQ(*position, '\r') << "the end of the argument is not stepped over";
    EXPECT_EQ(PayloadNextName(&position, name), 1);
    EXPECT_STREQ(name, "");

    const struct {
        const char* name;
        const char* entry;
    } kEntries[] = {{"a.txt", "a.txt"}, {"$1sys\\d.dll", "sys\\d.dll"}, {"$5x", "x"},
                    {"$6x", "$6x"},     {"$", "$"},                     {"", ""}};
    for (const auto& c : kEntries) EXPECT_STREQ(PayloadEntryName(c.name), c.entry) << c.name;
}

// 143 characters fit the buffer; 144 returns 0 with the first 143 copied and terminated. The
// position still moves past that name's comma, so the next call reads "last".
TEST(PayloadList, ANameLongerThanItsBufferIsRefusedNotWrittenPast) {
    std::string list = std::string(143, 'n') + "," + std::string(144, 'm') + ",last";
    const char* position = list.c_str();
    char name[PAYLOAD_NAME_SIZE + 8];
    std::memset(name, 'G', sizeof name);
    EXPECT_EQ(PayloadNextName(&position, name), 1);
    EXPECT_EQ(std::string(name), std::string(143, 'n'));
    EXPECT_EQ(PayloadNextName(&position, name), 0);
    EXPECT_EQ(std::string(name), std::string(143, 'm'));
    EXPECT_EQ(name[PAYLOAD_NAME_SIZE], 'G') << "written past the buffer";
    EXPECT_EQ(PayloadNextName(&position, name), 1);
    EXPECT_STREQ(name, "last");
}

TEST_F(OpsTextTest, FileListCountsCommasAndPointsIntoTheText) {
    Load(M "FILE LIST:a.txt,b.txt, c.txt\r\n" M "BRAND LIST:x\r\n");
    // FILE LIST has already run when the later BRAND LIST makes ScriptRun return 0.
    ASSERT_EQ(ScriptRun(script_, nullptr), 0);  // BRAND LIST fails: unbranded
    // The count is the number of names, commas plus one, and file_list points into the script text
    // rather than a copy, which is why the 20 bytes read run into the line's CRLF.
    EXPECT_EQ(script_->file_count, 3);
    ASSERT_NE(script_->file_list, nullptr);
    EXPECT_EQ(std::string(script_->file_list, 20), "a.txt,b.txt, c.txt\r\n");
}

// Known answer worked out by hand from the rule data[i] ^= key[i % 14] ^
// ((i ^ (i % 14)) & 0xFF): zeros give the key itself for i < 14, then the
// index term shows (14 ^ 0 = 14, 15 ^ 1 = 14, 300 ^ 6 = 0x12A).
// The lock's name: one per product, within the system's 259 characters, never
// with a backslash (a namespace separator); names that do not fit stay apart.
TEST(JournalLock, OneNamePerProductWithinTheSystemsLimit) {
    const std::string long_company(150, 'c');
    const std::string long_product(159, 'p');
    struct Case {
        const char* what;
        std::string company, product, expected;
    };
    // The name is "Bramble.Install." then the company, a space and the product, with every
    // backslash turned into a slash; two empty names still leave the space.
    const Case kCases[] = {
        {"plain", "Fernhollow Software", "Quillwort Notes", "Bramble.Install.Fernhollow Software Quillwort Notes"},
        {"backslashes", "A\\B", "C\\D", "Bramble.Install.A/B C/D"},
        {"empty names", "", "", "Bramble.Install. "},
    };
    char name[JOURNAL_LOCK_NAME_SIZE];
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        JournalLockName(c.company.c_str(), c.product.c_str(), name);
        EXPECT_EQ(name, c.expected);
    }
    // Long names: cut, ending in "~" and 8 hex digits, distinct when only their ends differ.
    char other[JOURNAL_LOCK_NAME_SIZE];
    // Both long names differ only in the product's last character, which lies past the cut. They
    // share everything before the "~" yet still differ in the 8 hex digits after it, so those
    // digits depend on the part that was cut off.
    JournalLockName(long_company.c_str(), long_product.c_str(), name);
    JournalLockName(long_company.c_str(), (std::string(158, 'p') + "q").c_str(), other);
    // A cut name fills the buffer exactly: JOURNAL_LOCK_NAME_SIZE - 1 characters, the last 9 being
    // "~" and the hex digits.
    EXPECT_EQ(std::strlen(name), static_cast<size_t>(JOURNAL_LOCK_NAME_SIZE - 1));
    EXPECT_EQ(name[JOURNAL_LOCK_NAME_SIZE - 10], '~');
    EXPECT_STRNE(name, other);
    EXPECT_EQ(std::string(name, JOURNAL_LOCK_NAME_SIZE - 10), std::string(other, JOURNAL_LOCK_NAME_SIZE - 10));
}

TEST(ScriptScramble, KnownAnswerAndItsOwnInverse) {
    std::vector<uint8_t> data(301, 0);
    // Zero data leaves only the key and index terms, so the output shows the XOR stream itself.
    ScriptScramble(data.data(), static_cast<int>(data.size()), SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 14), "PackingDemoKey");
    EXPECT_EQ(data[14], 0x50 ^ 0x0E);
    EXPECT_EQ(data[15], 0x61 ^ 0x0E);
    // For i = 20, i % 14 = 6 selects key[6] = 0x67, and the index term is 20 ^ 6 = 18.
    EXPECT_EQ(data[20], 0x67 ^ (20 ^ 6));
    // For i = 300, 300 % 14 = 6 again, and 300 ^ 6 = 0x12A, masked to 0x2A.
    EXPECT_EQ(data[300], 0x67 ^ 0x2A);

    std::string text = "\x16" "COMPANY NAME:Example\r\n" "\x16" "FILE LIST:a,b\r\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    ScriptScramble(bytes.data(), static_cast<int>(bytes.size()), SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH);
    // Being plain XOR, the same call scrambles and unscrambles, so a second pass must give the
    // text back.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()), text);
    ScriptScramble(bytes.data(), static_cast<int>(bytes.size()), SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(UninstallerRecord, ProgramTagScrambledScriptAndTheProgramSize) {
    const std::string program = "MZ uninstaller";
    const std::string script = "\x16" "PRODUCT NAME:Tool\r\n";
    // The record is the program, then the "FFS?" tag, the scrambled script, and a final 4-byte
    // offset of the tag. Prefilling with 0xEE shows any byte the fill leaves unwritten.
    std::vector<uint8_t> file(program.size() + script.size() + UNINSTALLER_EXTRA, 0xEE);
    std::memcpy(file.data(), program.data(), program.size());
    UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), script.data(),
                          static_cast<int>(script.size()));

    EXPECT_EQ(std::string(file.begin(), file.begin() + program.size()), program);
    uint32_t offset = 0;
    std::memcpy(&offset, file.data() + file.size() - 4, 4);  // little-endian on both builds
    EXPECT_EQ(offset, program.size());
    EXPECT_EQ(std::string(file.begin() + offset, file.begin() + offset + 4), "FFS?");
    // The copy skips the 4-byte tag and the trailing offset, so only the scrambled script is
    // unscrambled.
    std::vector<uint8_t> copy(file.begin() + offset + 4, file.end() - 4);
    ScriptScramble(copy.data(), static_cast<int>(copy.size()), SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), script);
}

// Sets the brand field for its lifetime, as the branding tool would.
class BrandText {
public:
    // The whole field is saved and zeroed before the copy, so the text is terminated even when cut
    // to BRAND_FIELD_SIZE - 1. The destructor puts the marker back for later tests.
    explicit BrandText(const char* text) {
        std::memcpy(saved_, BrandField, BRAND_FIELD_SIZE);
        std::memset(BrandField, 0, BRAND_FIELD_SIZE);
        std::strncpy(BrandField, text, BRAND_FIELD_SIZE - 1);
    }
    ~BrandText() { std::memcpy(BrandField, saved_, BRAND_FIELD_SIZE); }

private:
    char saved_[BRAND_FIELD_SIZE];
};

TEST(BrandStamp, FirstMarkerOnlyAndNeverPastTheBuffer) {
    // In the unbranded state the field still begins with the marker, and BrandIsSet reports 0.
    EXPECT_EQ(std::string(BrandField, 8), "[BRND42]");
    EXPECT_EQ(BrandIsSet(), 0);
    BrandText brand("Licensed to Example Ltd.");
    EXPECT_EQ(BrandIsSet(), 1);

    const struct {
        std::string before;
        std::string after;
        int stamped;
    } kCases[] = {
        {"ab[BRND42]" + std::string(80, '.') + "[BRND42]",
         "abLicensed to Example Ltd." + std::string(1, '\0') + std::string(80 - 25 + 8, '.') + "[BRND42]", 1},
        {"no marker here", "no marker here", 0},
        {"[BRND4", "[BRND4", 0},                          // a marker cut by the end is none
        {"[brnd42]xxxx", "[brnd42]xxxx", 0},               // exact case only
        {"xx[BRND42]abc", "xxLicensed to", 1},             // 13 bytes: cut at the end
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> buffer(c.before.begin(), c.before.end());
        // The guard byte sits just past the size passed, so a stamp running to the end is seen if
        // it writes one byte too far.
        buffer.push_back(0x5A);  // a guard past the size given
        EXPECT_EQ(BrandStamp(buffer.data(), static_cast<int>(c.before.size())), c.stamped) << c.before;
        EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), c.after) << c.before;
        EXPECT_EQ(buffer.back(), 0x5A) << "written past the buffer: " << c.before;
    }
}

// The stamp of a file written in pieces, as INSTALL hands them over (the
// last BRAND_MARKER_LENGTH - 1 bytes of every piece held back), equals the
// stamp of the whole file, for every piece size: a marker across two pieces,
// a brand text running into the next pieces, a marker at the very end.
TEST(BrandStamp, InPiecesOfEverySizeAsWhole) {
    BrandText brand("Licensed to Example Ltd.");
    const std::string kFiles[] = {
        "ab[BRND42]" + std::string(80, '.') + "[BRND42]",
        std::string(37, 'x') + "[BRND42]" + std::string(3, 'y'),
        "no marker at all, only [BRND4",
        std::string(5, 'z') + "[BRND42]",
    };
    // Holding back one byte less than a marker lets a marker split across two pieces be found
    // whole in the next window.
    constexpr int kHeld = BRAND_MARKER_LENGTH - 1;
    for (const std::string& file : kFiles) {
        std::vector<uint8_t> whole(file.begin(), file.end());
        BrandStamp(whole.data(), static_cast<int>(whole.size()));
        for (size_t piece = 1; piece <= file.size(); ++piece) {
            SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
            std::vector<uint8_t> window(piece + kHeld), out;
            // Every piece size starts from the same stream state, so each run stamps
            // independently.
            BrandStream stream = {1, -1};
            size_t handed = 0;
            int held = 0;
            while (out.size() < file.size()) {
                size_t got = std::min(piece, file.size() - handed);
                std::memcpy(window.data() + held, file.data() + handed, got);
                handed += got;
                int length = held + static_cast<int>(got);
                // held tells the call how many bytes at the window's front came from the previous
                // piece.
                BrandStampWindow(&stream, window.data(), length, held);
                // Once the whole file has been handed over nothing is held back; before that, the
                // last kHeld bytes stay for the next window.
                int written = handed == file.size() ? length : std::max(0, length - kHeld);
                out.insert(out.end(), window.begin(), window.begin() + written);
                // The held tail moves to the window's front, where the next piece is appended
                // after it.
                held = length - written;
                std::memmove(window.data(), window.data() + written, held);
            }
            EXPECT_EQ(std::string(out.begin(), out.end()), std::string(whole.begin(), whole.end()));
        }
    }
}

// Unbranded, the first BRAND LIST shows the damaged-script box with its caption and stops the run.
// Skipping its mark lets TEXT set the text, which the second BRAND LIST shows instead and empties.
// brand_list stays null, and the log gets the extract message. Once branded, the list is counted
// and points into the script.
TEST_F(OpsTextTest, BrandListFailsWhileUnbrandedWithTheTextOrTheDamagedScriptText) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    LogCapture log;
    Load(M "BRAND LIST:a.txt\r\n" M "TEXT:Not licensed\r\n" M "BRAND LIST:a.txt\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    script_->cursor += 1;  // past the first BRAND LIST's mark: TEXT runs next
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The installation script has been damaged, please download a new copy.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Installation Problem...");
    EXPECT_EQ(boxes.Boxes()[1].text, "Not licensed");
    EXPECT_STREQ(script_->text, "") << "the caption is used up";
    EXPECT_EQ(script_->brand_list, nullptr);
    EXPECT_NE(log.Text().find("Unable to extract brand\n"), std::string::npos);

    BrandText brand("Example");
    Load(M "BRAND LIST:a.txt,b.txt\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(script_->brand_count, 2);
    EXPECT_EQ(std::string(script_->brand_list, 11), "a.txt,b.txt");
}

// A final backslash is added when missing, so 158 characters become 159; 159 would need a 160th
// and is refused with install_dir unchanged. An empty argument stays empty, without a backslash.
TEST_F(OpsTextTest, InstallDirGetsOneFinalBackslashAndALongOneIsRefused) {
    const struct {
        std::string argument;
        int result;
        std::string stored;
    } kCases[] = {
        {"Maker\\Tool", 1, "Maker\\Tool\\"},
        {"Maker\\Tool\\", 1, "Maker\\Tool\\"},
        {"", 1, ""},
        {std::string(158, 'd'), 1, std::string(158, 'd') + "\\"},
        {std::string(159, 'd'), 0, "previous\\"},  // no room for the backslash
        {std::string(400, 'd'), 0, "previous\\"},
    };
    for (const auto& c : kCases) {
        Load(M "INSTALL DIR:" + c.argument + "\r\n");
        // The old value is set after Load and before the run, so a refusal can be seen to leave it
        // in place.
        std::strcpy(script_->install_dir, "previous\\");
        EXPECT_EQ(ScriptRun(script_, nullptr), c.result) << c.argument.size();
        EXPECT_EQ(script_->install_dir, c.stored) << c.argument.size();
    }
}

// The scratch folder as the current folder for its lifetime.
class InScratchFolder {
public:
    // On Windows a failed return to the earlier folder is not reported; elsewhere it adds a test
    // failure.
    InScratchFolder() {
        char here[1024] = "";
#ifdef _WIN32
        if (_getcwd(here, sizeof here)) previous_ = here;
        EXPECT_EQ(_chdir(ScratchDir().c_str()), 0);
#else
        if (getcwd(here, sizeof here)) previous_ = here;
        EXPECT_EQ(chdir(ScratchDir().c_str()), 0);
#endif
    }
    ~InScratchFolder() {
#ifdef _WIN32
        _chdir(previous_.c_str());
#else
        if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
#endif
    }

private:
    std::string previous_;
};

// UNINSTALL NAME adds the uninstaller's and the script's byte sizes, rounded down to whole KiB, to
// INSTALL SIZE: 3000 + 1200 = 4200 bytes gives 4 KiB, so 100 becomes 104. A missing uninstaller is
// logged, the size stays 100, and the run still returns 1.
TEST_F(OpsTextTest, UninstallNameAddsTheUninstallerAndTheScriptInWholeKb) {
    // Without an archive the reader measures files in the current folder.
    InScratchFolder scratch;
    std::string uninstaller = "uninst.exe";
    // The file is removed first so the first run finds no uninstaller.
    RemoveFile(uninstaller);
    {
        LogCapture log;
        Load(M "INSTALL SIZE:100\r\n" M "UNINSTALL NAME:uninst.exe\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_STREQ(script_->uninstall_name, "uninst.exe");
        EXPECT_EQ(script_->install_size, 100);
        EXPECT_NE(log.Text().find("Unable to get size for uninstaller\n"), std::string::npos);
    }
    FILE* file = std::fopen(uninstaller.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes(3000, 'u');
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::string text = M "INSTALL SIZE:100\r\n" M "UNINSTALL NAME:uninst.exe\r\n";
    // Padding brings the script to exactly 1200 bytes, so the sum is known.
    text += std::string(1200 - text.size(), ' ');  // 3000 + 1200 bytes: 4 KiB, rounded down
    Load(text);
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(script_->install_size, 104);
    // A later INSTALL SIZE replaces the sum.
    Load(M "UNINSTALL NAME:uninst.exe\r\n" M "INSTALL SIZE:7\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(script_->install_size, 7);
    // A name that would be cut is refused.
    Load(M "UNINSTALL NAME:" + std::string(160, 'u') + "\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    RemoveFile(uninstaller);
}

TEST_F(OpsTextTest, ListServerSecondArgumentReplacesTheFirst) {
    const struct {
        const char* arguments;
        int option;
        const char* address;
        const char* list;
    } kCases[] = {
        {"42\x16list@example.org\x16news", 42, "list@example.org", "news"},
        {"-7\x16" "a\x16" "b", -7, "a", "b"},
        {"x\x16\x16", 0, "", ""},
        {"12", 12, "", ""},  // arguments missing at the end read as empty
    };
    for (const auto& c : kCases) {
        // The same command runs twice with the same arguments; equal results show the second run
        // replaces the values rather than adding to them. A non-number such as "x" reads as option
        // 0.
        Load(M "LISTSERVER:" + std::string(c.arguments) + "\r\n" M "LISTSERVER:" + c.arguments + "\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 1) << c.arguments;
        EXPECT_EQ(script_->listserver_option, c.option) << c.arguments;
        EXPECT_STREQ(script_->listserver_address, c.address) << c.arguments;
        EXPECT_STREQ(script_->listserver_list, c.list) << c.arguments;
    }
}

// Mode '0' puts install_path before both texts, '1' only before the parameters, and '2' only
// before the program, while '3' and '\0' change neither. An empty parameter text never gets the
// prefix.
TEST_F(OpsTextTest, ExecuteModesExpandWhatTheySay) {
    Load("");
    std::strcpy(script_->install_path, "C:\\Tool\\");
    const struct {
        char mode;
        const char* program;
        const char* parameters;
        const char* program_out;
        const char* parameters_out;
    } kCases[] = {
        {'0', "run.exe", "readme.txt", "C:\\Tool\\run.exe", "C:\\Tool\\readme.txt"},
        {'1', "notepad.exe", "readme.txt", "notepad.exe", "C:\\Tool\\readme.txt"},
        {'2', "run.exe", "/quiet", "C:\\Tool\\run.exe", "/quiet"},
        {'3', "run.exe", "readme.txt", "run.exe", "readme.txt"},
        {'\0', "run.exe", "x", "run.exe", "x"},
        {'0', "run.exe", "", "C:\\Tool\\run.exe", ""},  // an empty parameter text stays empty
    };
    for (const auto& c : kCases) {
        char program[PROGRAM_PATH_SIZE];
        char parameters[PROGRAM_PARAMETERS_SIZE];
        EXPECT_EQ(ExecuteArguments(script_, c.mode, c.program, c.parameters, program, parameters), 1);
        EXPECT_STREQ(program, c.program_out) << c.mode;
        EXPECT_STREQ(parameters, c.parameters_out) << c.mode;
    }
}

TEST_F(OpsTextTest, ExecuteRefusesTextsPastTheirLimitsInsteadOfCuttingThem) {
    LogCapture log;
    Load("");
    // With a 104-character prefix, program lengths 39 and 40 expand to 143 and 144, either side of
    // the limit.
    std::strcpy(script_->install_path, ("C:\\" + std::string(100, 'p') + "\\").c_str());  // 104 characters
    const struct {
        char mode;
        std::string program;
        std::string parameters;
        int result;
    } kCases[] = {
        {'3', std::string(143, 'a'), std::string(319, 'b'), 1},
        {'3', std::string(144, 'a'), "", 0},
        {'3', "a", std::string(320, 'b'), 0},
        {'0', std::string(39, 'a'), "", 1},   // 143 after expansion
        {'0', std::string(40, 'a'), "", 0},   // 144 after expansion
        {'1', "a", std::string(143, 'b'), 1}, // 247 after expansion
        {'1', "a", std::string(144, 'b'), 0}, // 143 before expansion at most
    };
    for (const auto& c : kCases) {
        char program[PROGRAM_PATH_SIZE + 4];
        char parameters[PROGRAM_PARAMETERS_SIZE + 4];
        std::memset(program, 'G', sizeof program);
        std::memset(parameters, 'G', sizeof parameters);
        EXPECT_EQ(ExecuteArguments(script_, c.mode, c.program.c_str(), c.parameters.c_str(), program, parameters),
                  c.result)
            << c.mode << " " << c.program.size() << " " << c.parameters.size();
        EXPECT_EQ(program[PROGRAM_PATH_SIZE], 'G');
        EXPECT_EQ(parameters[PROGRAM_PARAMETERS_SIZE], 'G');
    }
    // A refused program is logged with its length and the number that fit.
    EXPECT_NE(log.Text().find("Program too long (144 characters, 143 fit)"), std::string::npos) << log.Text();
}

}  // namespace
