// The background's arithmetic (gradient bands, a text item's place, the
// words and fractions of STRING) and the display commands on their windowless
// side: what they store, what they refuse, and the font files they leave.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "background.h"
#include "bramble-core.h"
#include "front-test-support.h"
#include "platform-shell.h"
#include "script-test-support.h"

namespace {

struct Rgb {
    int r, g, b;
};

TEST(GradientTest, ColoursFollowTheTruncatedBlend) {
    struct Case {
        Rgb start, end;
        int i;
        Rgb expected;
    };
    const Case kCases[] = {
        {{17, 21, 147}, {0, 0, 0}, 0, {17, 21, 147}},        // the top band is the start colour exactly
        {{17, 21, 147}, {0, 0, 0}, 255, {0, 0, 0}},
        {{0, 0, 0}, {255, 255, 255}, 255, {254, 254, 254}},  // 255/256 of the way
        {{17, 21, 147}, {17, 21, 147}, 1, {16, 20, 146}},    // equal colours still lose the fraction
        {{0, 0, 0}, {0, 0, 0}, 200, {0, 0, 0}},
        {{0, 0, 0}, {255, 255, 255}, 128, {127, 127, 127}},
        {{200, 100, 0}, {100, 200, 255}, 64, {175, 125, 63}},  // 150 + 25, 75 + 50, 0 + 63.75
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.i);
        const uint8_t start[3] = {uint8_t(c.start.r), uint8_t(c.start.g), uint8_t(c.start.b)};
        const uint8_t end[3] = {uint8_t(c.end.r), uint8_t(c.end.g), uint8_t(c.end.b)};
        uint8_t colour[3];
        GradientColour(start, end, c.i, colour);
        EXPECT_EQ(colour[0], c.expected.r);
        EXPECT_EQ(colour[1], c.expected.g);
        EXPECT_EQ(colour[2], c.expected.b);
    }
}

TEST(GradientTest, BandsCoverTheRectangleAndShortAreasHaveEmptyBands) {
    struct Case {
        int top, bottom, j, edge;
    };
    const Case kCases[] = {
        {0, 768, 0, 0},   {0, 768, 1, 3},     {0, 768, 255, 765}, {0, 768, 256, 768},
        {10, 522, 1, 12}, {0, 100, 1, 0},     // 0.39 px: band 0 is empty
        {0, 100, 3, 1},   {0, 100, 256, 100},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom << " band " << c.j);
        EXPECT_EQ(GradientBandEdge(c.top, c.bottom, c.j), c.edge);
    }
}

TEST(TextItemTest, OriginMovesByEachPlacementBit) {
    struct Case {
        float x, y;
        uint32_t flags;
        int cx, cy;
        int expected_x, expected_y;
    };
    // A 1000 x 600 client area.
    const Case kCases[] = {
        {0.1f, 0.2f, 0, 200, 40, 100, 120},                           // top-left corner on the anchor
        {1.0f, 0.5f, TI_RIGHT, 200, 40, 800, 300},                    // ends exactly at the right edge
        {0.5f, 0.5f, TI_CENTERX, 201, 40, 400, 300},                  // integer halving: 100
        {0.5f, 0.5f, TI_UP, 200, 40, 500, 260},
        {0.5f, 0.5f, TI_CENTERY, 200, 41, 500, 280},
        {0.5f, 0.5f, TI_RIGHT | TI_CENTERX | TI_UP | TI_CENTERY, 200, 40, 200, 240},  // bits add up
        {0.0f, 0.0f, TI_RIGHT | TI_UP, 200, 40, -200, -40},
        {0.3337f, 0.0f, 0, 0, 0, 333, 0},                             // rounded down
        {1e6f, -1e6f, 0, 0, 0, 1000000000, -600000000},             // held within an int
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " flags " << c.flags);
        TextItem item = {};
        item.x = c.x;
        item.y = c.y;
        item.flags = c.flags;
        int x = 0, y = 0;
        TextItemOrigin(item, 1000, 600, c.cx, c.cy, &x, &y);
        EXPECT_EQ(x, c.expected_x);
        EXPECT_EQ(y, c.expected_y);
    }
    TextItem item = {};
    item.font_width = 0.0125f;
    item.font_height = 0.11f;
    EXPECT_EQ(TextItemFontWidth(item, 1024), 12);  // 12.8
    EXPECT_EQ(TextItemFontHeight(item, 768), 84);  // 84.48
}

TEST(TextItemTest, WordsAreFoundAnywhere) {
    struct Case {
        const char* words;
        uint32_t flags;
    };
    const Case kCases[] = {
        {"LEFT,DOWN", 0},
        {"RIGHT,UP,BOLD", 0x23},
        {"SUPERB", TI_UP},  // UP is found inside it
        {"centerx centery", TI_CENTERX | TI_CENTERY},
        {"ITALIC;UNDERLINE", TI_ITALIC | TI_UNDERLINE},
        {"", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(TextItemFlags(c.words), c.flags);
    }
}

TEST(TextItemTest, FractionsAreDecimalAndBounded) {
    struct Case {
        const char* text;
        float value;
    };
    const Case kCases[] = {
        {"0.5", 0.5f},   {"  .75", 0.75f}, {"-1.25", -1.25f}, {"+3.", 3.0f},    {"1e-1", 0.1f},
        {"2.5E2", 250.0f}, {"abc", 0.0f},   {"", 0.0f},        {".", 0.0f},      {"0x10", 0.0f},
        {"nan", 0.0f},   {"inf", 0.0f},    {"1e400", 1e6f},   {"-99999999", -1e6f}, {"0.25xyz", 0.25f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(ArgFraction(c.text), c.value);
    }
}

// ---- The commands ----------------------------------------------------------------

using DisplayCommandTest = FrontTest;

TEST_F(DisplayCommandTest, GradientColoursKeepTheirLowBytes) {
    Load(M "GRADIENT START:300,-1,abc\r\n" M "GRADIENT END:17,21\r\n");
    script_->gradient_end[2] = 99;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(script_->gradient_start[0], 44);
    EXPECT_EQ(script_->gradient_start[1], 255);
    EXPECT_EQ(script_->gradient_start[2], 0);
    EXPECT_EQ(script_->gradient_end[0], 17);
    EXPECT_EQ(script_->gradient_end[1], 21);
    EXPECT_EQ(script_->gradient_end[2], 99);  // no third number: left as it was
}

TEST_F(DisplayCommandTest, StringFillsItsSlotAndGrowsTheTable) {
    Load(M "STRING:5" M "Open Sans" M "0.0125" M "0.11" M "0.5" M "0.08" M "255,220,120" M "right,up,bold" M
           "Hello there\r\n" M "STRING:2" M "Comfortaa" M "0" M "0.05" M "0.1" M "0.9" M "1,2,3" M "LEFT" M "Two\r\n" M
           "STRING:5" M "Face" M "1" M "1" M "1" M "1" M "9,9,9" M "CENTERX" M "Again\r\n");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(script_->string_count, 5);
    for (int empty : {0, 2, 3}) {
        const TextItem& item = script_->strings[empty];
        EXPECT_EQ(item.text[0], '\0');
        EXPECT_EQ(item.flags, 0u);
    }
    const TextItem& two = script_->strings[1];
    EXPECT_STREQ(two.face, "Comfortaa");
    EXPECT_STREQ(two.text, "Two");
    EXPECT_FLOAT_EQ(two.font_height, 0.05f);
    EXPECT_FLOAT_EQ(two.y, 0.9f);
    EXPECT_EQ(two.colour[2], 3);
    const TextItem& five = script_->strings[4];  // the second STRING 5 replaced the first
    EXPECT_STREQ(five.face, "Face");
    EXPECT_STREQ(five.text, "Again");
    EXPECT_EQ(five.flags, TI_CENTERX);
    EXPECT_EQ(five.colour[0], 9);
}

TEST_F(DisplayCommandTest, LongAndMissingArgumentsStayInTheirBuffers) {
    const std::string face(120, 'F');
    const std::string text(200, 'T');
    Load(M "STRING:1" M + face + M "0" M "0" M "0" M "0" M "1,1,1" M "BOLD" M + text + "\r\n" M "STRING:2" M "Short");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(script_->string_count, 2);
    EXPECT_EQ(std::string(script_->strings[0].face), std::string(79, 'F'));  // the 80-byte line buffer
    EXPECT_EQ(std::string(script_->strings[0].text), std::string(79, 'T'));
    EXPECT_STREQ(script_->strings[1].face, "Short");  // the text ends: the rest read as empty
    EXPECT_STREQ(script_->strings[1].text, "");
    EXPECT_EQ(script_->strings[1].flags, 0u);
}

TEST_F(DisplayCommandTest, IdsPastTheHeapAreRefusedWithTheirReason) {
    struct Case {
        std::string command;
        std::string logged;
    };
    const Case kCases[] = {
        {M "STRING:2147483647" M "F\r\n", "String ID too large (2147483647 / 0)\n"},  // 264 * ID wraps 32 bits
        {M "STRING:99999999999" M "F\r\n", "String ID too large (2147483647 / 0)\n"},
        {M "STRING:1100000" M "F\r\n", "String ID too large (1100000 / 0)\n"},  // 290 MB: past the heap's limit
        {M "FONT:16777216" M "a.ttf\r\n", "Font ID too large (16777216 / 0)\n"},  // 320 * ID wraps 32 bits
        {M "FONT:900000" M "a.ttf\r\n", "Font ID too large (900000 / 0)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        Load(c.command);
        LogCapture log;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(log.Text(), c.logged + "Command Failed '" + c.command.substr(1, c.command.find(':') - 1) + "'\n");
        EXPECT_EQ(script_->string_count, 0);
        EXPECT_EQ(script_->font_count, 0);
    }
}

TEST_F(DisplayCommandTest, IdsBelowOneAreFatal) {
    struct Case {
        const char* command;
        const char* logged;
    };
    const Case kCases[] = {
        {M "STRING:0" M "F\r\n", "ABORT: Invalid string ID (0 / 0)\n       (command.c/1080)\n"},
        {M "STRING:-3" M "F\r\n", "ABORT: Invalid string ID (-3 / 0)\n       (command.c/1080)\n"},
        {M "FONT:0" M "a.ttf\r\n", "ABORT: Invalid string ID (0 / 0)\n       (command.c/946)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        std::string log = RunFatal(
            [&] {
                Load(c.command);
                Run();
            },
            "Internal error, program exiting");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(DisplayCommandTest, RefreshWithoutAWindowDoesNothing) {
    Load(M "REFRESH:\r\n" M "COMPANY NAME:After\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_STREQ(script_->company_name, "After");
}

// ---- Fonts ----------------------------------------------------------------------

// The folder of the font files, with its separator: the run's own.
std::string FontDir() {
    char path[FONT_PATH_SIZE];
    EXPECT_EQ(ShellFolder(SHELL_FOLDER_PRIVATE, path, sizeof path), 1);
    return path;
}

std::string TempDir() {
    char path[FONT_PATH_SIZE];
    EXPECT_EQ(ShellFolder(SHELL_FOLDER_TEMP, path, sizeof path), 1);
    return path;
}

TEST_F(DisplayCommandTest, FontsLiveInAPrivateFolderUntilTheScriptIsFreed) {
    // Files planted in the temporary directory under the fonts' names (a
    // folder where a file would go, a file that is not to be overwritten)
    // change nothing.
    const std::string planted_file = TempDir() + "front-one.ttf";
    const std::string planted_folder = TempDir() + "front-two.ttf";
    {
        std::ofstream planted(planted_file, std::ios::binary);
        planted << "planted";
    }
    std::filesystem::create_directory(planted_folder);
    OpenArchive({{"front-one.ttf", "not really a font, but bytes"}, {"front-two.ttf", std::string(5000, 'x')}});
    Load(M "FONT:2" M "front-one.ttf\r\n" M "FONT:3" M "front-two.ttf\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ReadText(planted_file), "planted");
    const std::string folder = FontDir();
    EXPECT_EQ(folder.rfind(TempDir() + "bramble-", 0), 0u) << folder;
    EXPECT_GT(folder.size(), TempDir().size() + 8 + 6);  // a random part of at least 6 characters
    ASSERT_EQ(script_->font_count, 3);
    EXPECT_STREQ(script_->fonts[1].name, "front-one.ttf");
    EXPECT_EQ(ReadText(folder + "front-one.ttf"), "not really a font, but bytes");
    EXPECT_EQ(ReadText(folder + "front-two.ttf"), std::string(5000, 'x'));

    LogCapture log;
    ScriptFree(&script_);
    EXPECT_FALSE(FileExists(folder + "front-one.ttf"));
    EXPECT_FALSE(FileExists(folder + "front-two.ttf"));
    // Slot 0 was never used: its removal fails and is only logged.
    EXPECT_NE(log.Text().find("Unable to remove font '0' ''\n"), std::string::npos) << log.Text();
    // The end of the run removes the folder; the planted names are untouched.
    EXPECT_EQ(ShellPrivateFolderRemove(), 1);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(ReadText(planted_file), "planted");
    RemoveFile(planted_file);
    std::filesystem::remove(planted_folder);
    // A later run gets a folder of its own.
    EXPECT_NE(FontDir(), folder);
    EXPECT_EQ(ShellPrivateFolderRemove(), 1);
}

TEST_F(DisplayCommandTest, AFontThatCannotBeProducedFailsTheCommand) {
    OpenArchive({{"front-one.ttf", "bytes"}});
    Load(M "FONT:1" M "missing.ttf\r\n");
    LogCapture log;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(log.Text(), "Unable to get size for 'missing.ttf'\nCommand Failed 'FONT'\n");
    EXPECT_EQ(script_->cursor, script_->data);  // the retry runs the FONT again
}

TEST_F(DisplayCommandTest, AFontPathPastItsBufferIsRefusedNotCut) {
    const std::string name(60, 'n');
    OpenArchive({{name, "bytes"}});
    // A temporary folder of 100 characters: with the name, 160 > 143.
    std::string deep = ScratchDir();
    while (deep.size() < 99) deep += "d";
    deep += "/";
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    const char* saved = std::getenv("TMPDIR");
    std::string saved_value = saved ? saved : "";
    setenv("TMPDIR", deep.c_str(), 1);
    ShellPrivateFolderRemove();  // the next one is made below the deep folder
    Load(M "FONT:1" M + name + "\r\n");
    LogCapture log;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(log.Text(), "Font path too long for '" + name + "' (more than 143 characters)\nCommand Failed 'FONT'\n");
    const std::string folder = FontDir();
    EXPECT_EQ(folder.rfind(deep, 0), 0u) << folder;
    EXPECT_FALSE(FileExists(folder + name.substr(0, 143 - folder.size())));  // nothing written under a cut name
    ShellPrivateFolderRemove();
    if (saved) setenv("TMPDIR", saved_value.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(DisplayCommandTest, UnderLimitedGraphicsFontFilesAreWrittenButNeverRemoved) {
    OpenArchive({{"front-kept.ttf", "bytes"}});
    SetLimitedGraphics(1);
    Load(M "FONT:1" M "front-kept.ttf\r\n");
    EXPECT_EQ(Run(), 1);
    ScriptFree(&script_);
    const std::string kept = FontDir() + "front-kept.ttf";
    EXPECT_TRUE(FileExists(kept));  // the system may still hold it
    // The end of the run takes it with the private folder.
    EXPECT_EQ(ShellPrivateFolderRemove(), 1);
    EXPECT_FALSE(FileExists(kept));
}

}  // namespace
