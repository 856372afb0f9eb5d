// Tests of the script executor: scanning, pauses, failures and retries, the
// summary, and that no text is ever read or written out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "platform-shell.h"
#include "problem.h"
#include "script-test-support.h"
#include "script.h"

namespace {

// Script texts are written with M for the command mark.
#define M "\x16"

std::string Summary(const std::string& company, const std::string& product, const std::string& path = "",
                    const std::string& dir = "") {
    return "Company Name   : " + company + "\nProduct Name   : " + product + "\nFile Count     : 0\n" +
           "Install Path   : " + path + " [" + dir + "]\n";
}

// A command of two arguments, for tabs and for arguments missing at the end.
struct PairSeen {
    std::string left, right;
    int calls = 0;
};
PairSeen pair_seen;
int HandlePair(Script*, const char* arguments, int* consumed) {
    char left[SCRIPT_FIELD_SIZE], right[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, left, consumed);
    ArgReadLine(arguments, right, consumed);
    pair_seen = {left, right, pair_seen.calls + 1};
    return 1;
}

// A command that fails until it is allowed to succeed.
int flaky_calls = 0;
bool flaky_succeeds = false;
int HandleFlaky(Script*, const char*, int*) {
    ++flaky_calls;
    return flaky_succeeds ? 1 : 0;
}

class ScriptTest : public testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        CommandsInit();
        CommandRegister("PAIR", HandlePair);
        CommandRegister("FLAKY", HandleFlaky);
        pair_seen = {};
        flaky_calls = 0;
        flaky_succeeds = false;
    }
    void TearDown() override {
        ScriptFree(&script_);
        EXPECT_EQ(script_, nullptr);
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "the script or the table leaked";
    }
    Script* Load(const std::string& text) {
        ScriptFree(&script_);
        ScriptFromText(&script_, text.data(), static_cast<int>(text.size()));
        return script_;
    }
    // Offset of the cursor in the text.
    long Cursor() const { return static_cast<long>(script_->cursor - script_->data); }

    Script* script_ = nullptr;
};

TEST_F(ScriptTest, TextsWithoutCommandsOnlyLogTheSummary) {
    const std::string kCases[] = {"", "notes only\r\n\r\nno command here\r\n", std::string("\0\0", 2)};
    for (const std::string& text : kCases) {
        SCOPED_TRACE(testing::PrintToString(text));
        LogCapture log;
        BoxRecorder boxes;
        Load(text);
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(log.Text(), Summary("", ""));
        EXPECT_EQ(Cursor(), static_cast<long>(text.size()));
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

TEST_F(ScriptTest, SettingsInAnyLetterCaseWithFreeTextBetween) {
    LogCapture log;
    Load("Acme installer, 1.2\r\n"
         M "COMPANY NAME:Acme Corp\r\n"
         "a note between commands\r\n\r\n"
         M "product name:Widget Pro\r\n"
         M "Product Version:1.2 \xE9t\xE9\r\n"
         M "TEXT:Welcome\r\n"
         M "REGISTRY PATH:Software\\Acme\\Widget\r\n"
         M "UPDATE URL:http://acme.example/update\r\n"
         M "INSTALL SIZE:150abc\r\n");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_STREQ(script_->company_name, "Acme Corp");
    EXPECT_STREQ(script_->product_name, "Widget Pro");
    EXPECT_STREQ(script_->product_version, "1.2 \xE9t\xE9");  // bytes above 0x7F are kept
    EXPECT_STREQ(script_->text, "Welcome");
    EXPECT_STREQ(script_->registry_path, "Software\\Acme\\Widget");
    EXPECT_STREQ(script_->update_url, "http://acme.example/update");
    EXPECT_EQ(script_->install_size, 150);
    EXPECT_EQ(log.Text(), Summary("Acme Corp", "Widget Pro"));
}

TEST_F(ScriptTest, InstallSizeReadsTheLeadingNumberAndReplaces) {
    struct Case {
        const char* argument;
        int size;
    };
    const Case kCases[] = {{"150abc", 150}, {"abc", 0}, {"  -20", -20}, {"", 0}, {"99999999999", 2147483647}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.argument);
        Load(std::string(M "INSTALL SIZE:") + c.argument + "\r\n");
        script_->install_size = 77;
        ASSERT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(script_->install_size, c.size);
    }
}

TEST_F(ScriptTest, BreakPausesAndTheNextRunResumesAfterIt) {
    Load(M "COMPANY NAME:Acme\r\n"
           M "BREAK:text after the colon is ignored\r\n"
           M "PRODUCT NAME:Widget\r\n");
    {
        LogCapture log;
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(log.Text(), "Break Encountered\n");
        EXPECT_STREQ(script_->company_name, "Acme");
        EXPECT_STREQ(script_->product_name, "");
        EXPECT_EQ(std::string(script_->cursor, 4), "text");  // the argument start
    }
    {
        LogCapture log;
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_STREQ(script_->product_name, "Widget");
        EXPECT_EQ(log.Text(), Summary("Acme", "Widget"));
    }
    {
        LogCapture log;  // a run after the end logs the summary again
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(log.Text(), Summary("Acme", "Widget"));
    }
}

TEST_F(ScriptTest, UnknownKeywordsStopTheRunAndAreShown) {
    struct Case {
        std::string text;
        std::string logged;  // the keyword as the log shows it
    };
    const Case kCases[] = {
        {M "BREAK :\r\n", "BREAK "},                              // the blank is part of the keyword
        {M " BREAK:\r\n", " BREAK"},
        {M "NO SUCH COMMAND:x\r\n", "NO SUCH COMMAND"},
        {M "COMPANY NAME\r\n" M "BREAK:\r\n", "COMPANY NAME\r\n" M "BREAK"},  // missing ':'
        {M + std::string(45, 'K') + ":x", std::string(39, 'K')},  // cut after 39 characters
        {M "BREA", "BREA"},                                       // cut by the end of the text
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Load("\r\n" M "COMPANY NAME:Acme\r\n" + c.text);
        const long command = static_cast<long>(script_->size - c.text.size());
        for (int run = 0; run < 2; ++run) {  // the retry meets the same keyword
            LogCapture log;
            BoxRecorder boxes;
            EXPECT_EQ(ScriptRun(script_, nullptr), 0);
            EXPECT_EQ(log.Text(), "Unknown script command '" + c.logged + "'\n");
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, "Installation script corrupted!");
            EXPECT_EQ(boxes.Boxes()[0].caption, "Installation Problem...");
            EXPECT_EQ(boxes.Boxes()[0].style, SHELL_BOX_OK);
            EXPECT_EQ(Cursor(), command);
        }
    }
}

TEST_F(ScriptTest, AFailedCommandIsRetriedByTheNextRun) {
    Load(M "COMPANY NAME:Acme\r\n" M "FLAKY:\r\n" M "PRODUCT NAME:Widget\r\n");
    {
        LogCapture log;
        EXPECT_EQ(ScriptRun(script_, nullptr), 0);
        EXPECT_EQ(log.Text(), "Command Failed 'FLAKY'\n");
        EXPECT_EQ(Cursor(), 20);  // on the failed command's mark
        EXPECT_STREQ(script_->product_name, "");
    }
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    EXPECT_EQ(flaky_calls, 2);
    flaky_succeeds = true;
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(flaky_calls, 3);
    EXPECT_STREQ(script_->company_name, "Acme");
    EXPECT_STREQ(script_->product_name, "Widget");
}

TEST_F(ScriptTest, ATabSplitsAnArgument) {
    Load(M "PAIR:left half\tright half\r\n" M "COMPANY NAME:Acme\tCorp\r\n");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(pair_seen.left, "left half");
    EXPECT_EQ(pair_seen.right, "right half");
    EXPECT_STREQ(script_->company_name, "Acme");  // "Corp" is left over, and skipped
}

// After a handler the scan resumes one byte beyond its last terminator (the LF
// of CR LF). Left-over text is skipped, but an extra argument that begins
// after that byte with a mark of its own reads as a command.
TEST_F(ScriptTest, ExtraArgumentsAfterTheLastOne) {
    {
        Load(M "TEXT:Caption\r\nleft over\r\n" M "COMPANY NAME:Acme\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_STREQ(script_->text, "Caption");
        EXPECT_STREQ(script_->company_name, "Acme");
    }
    {
        LogCapture log;
        BoxRecorder boxes;
        Load(M "TEXT:Caption" M "second" M "third\r\n" M "COMPANY NAME:Acme\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 0);
        EXPECT_EQ(log.Text(), "Unknown script command 'third\r\n" M "COMPANY NAME'\n");
        EXPECT_STREQ(script_->text, "Caption");
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
}

// Arguments missing at the very end of the text read as empty: nothing is read
// beyond the zero byte that follows the text (the sanitizers check the rest).
TEST_F(ScriptTest, CommandsCutByTheEndOfTheText) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
    };
    const Case kCases[] = {
        {M "PAIR:left", "left", ""},
        {M "PAIR:", "", ""},
        {M "PAIR", "", ""},
        {M "PAIR:left" M, "left", ""},
        {M "PAIR:left\r", "left", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // The text is copied into a block of its exact size plus the zero byte.
        Load(c.text);
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(pair_seen.left, c.left);
        EXPECT_EQ(pair_seen.right, c.right);
        EXPECT_EQ(Cursor(), script_->size);
    }
}

TEST_F(ScriptTest, LongArgumentsAreCutAtTheirField) {
    const std::string name(300, 'n');
    Load(M "COMPANY NAME:" + name + "\r\n" M "PRODUCT NAME:Widget\r\n");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(std::string(script_->company_name), name.substr(0, SCRIPT_FIELD_SIZE - 1));
    EXPECT_STREQ(script_->product_name, "Widget");  // the next command is still found
}

// Fonts are removed at the end from the run's private folder; one that cannot
// be removed is logged by its slot.
int RemoveFirstFontOnly(const char* path) {
    char temp[EXPAND_PATH_SIZE];
    ShellFolder(SHELL_FOLDER_PRIVATE, temp, sizeof temp);
    return std::string(path) == std::string(temp) + "a.ttf";
}

TEST_F(ScriptTest, FreeRemovesTheFontsAndLogsFailures) {
    Load("");
    script_->font_count = 2;
    script_->fonts = static_cast<FontEntry*>(MemoryAlloc(static_cast<int>(2 * sizeof(FontEntry))));
    std::snprintf(script_->fonts[0].name, sizeof script_->fonts[0].name, "a.ttf");
    std::snprintf(script_->fonts[1].name, sizeof script_->fonts[1].name, "b.ttf");
    script_->string_count = 3;
    script_->strings = static_cast<TextItem*>(MemoryAlloc(static_cast<int>(3 * sizeof(TextItem))));
    LogCapture log;
    ScriptFontRemover previous = ScriptSetFontRemover(RemoveFirstFontOnly);
    EXPECT_EQ(ScriptFree(&script_), 1);
    ScriptSetFontRemover(previous);
    EXPECT_EQ(script_, nullptr);
    EXPECT_EQ(log.Text(), "Unable to remove font '1' 'b.ttf'\n");
}

TEST_F(ScriptTest, LoadReadsTheEntryWhole) {
    // With no archive open the entry is read from a plain file of that name.
    const std::string path = ScratchDir() + "install.dat";
    const std::string text = M "COMPANY NAME:Acme\r\n" M "BREAK:\r\n";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    ASSERT_EQ(ScriptLoad(&script_, path.c_str()), 1);
    EXPECT_EQ(std::string(script_->data, script_->size), text);
    EXPECT_EQ(script_->data[script_->size], '\0');
    EXPECT_EQ(script_->cursor, script_->data);
    std::remove(path.c_str());

    Script* missing = nullptr;
    EXPECT_EQ(ScriptLoad(&missing, (ScratchDir() + "no-such.dat").c_str()), 0);
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
