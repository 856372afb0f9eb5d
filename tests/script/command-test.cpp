// Tests of the keyword table, the argument readers, path expansion and the
// message boxes of the installer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "keywords.h"
#include "platform-shell.h"
#include "problem.h"
#include "script-test-support.h"
#include "script.h"

namespace {

// Handler registered for every keyword whose table entry has no handler yet; it returns 1 and
// never writes to consumed.
int Stub(Script*, const char*, int*) { return 1; }

// Each test starts with fresh memory accounting at the maximum limit. TearDown removes the keyword
// table and then expects zero live blocks, so any node that CommandsRemove leaves behind fails the
// test that created it.
class CommandTest : public testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "the table leaked";
    }
    // The whole vocabulary, with a stub for every handler not written yet.
    void RegisterAllKeywords() {
        // Registering with Stub in place of a null handler makes every keyword findable, which the
        // lookup tests need to count entries across the whole table.
        for (const Command& spec : CommandTable) CommandRegister(spec.keyword, spec.handler ? spec.handler : Stub);
    }
};

// Two keywords with the same quick CRC would write a "Matching quick CRC's" line to the log, so an
// empty log shows the vocabulary has no such pair.
TEST_F(CommandTest, AllKeywordsRegisterWithoutACrcClash) {
    LogCapture log;
    RegisterAllKeywords();
    EXPECT_EQ(log.Text(), "");
    for (const Command& spec : CommandTable) EXPECT_TRUE(CommandExists(spec.keyword)) << spec.keyword;
}

// CommandsInit registers only the entries that have a handler, so CommandExists must report 1 for
// those and 0 for the rest.
TEST_F(CommandTest, OnlyWrittenHandlersAreRegistered) {
    CommandsInit();
    for (const Command& spec : CommandTable)
        EXPECT_EQ(CommandExists(spec.keyword), spec.handler ? 1 : 0) << spec.keyword;
}

// The entries are ordered longest first, and the walk stops at the first entry shorter than the
// keyword. "SIXTEEN CHARS 16" stops after one entry because the first entry has 15 characters.
// "OLD" and "" look at every entry. Matching ignores case.
TEST_F(CommandTest, LookupWalksByLengthAndStopsAtShorterEntries) {
    RegisterAllKeywords();
    struct Case {
        const char* keyword;
        bool found;
        int visited;  // entries the walk looks at
    };
    const Case kCases[] = {
        {"OLE", true, COMMAND_TABLE_SIZE},   // the one shortest keyword sits last
        {"ole", true, COMMAND_TABLE_SIZE},
        {"company name", true, -1},
        {"Company Name", true, -1},
        {"SIXTEEN CHARS 16", false, 1},      // the first entry has 15 characters
        {"OLD", false, COMMAND_TABLE_SIZE},
        {"", false, COMMAND_TABLE_SIZE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.keyword);
        int visited = 0;
        // The count comes back through visited and starts from zero on each call; the later test
        // expects 3 rather than 2 + 3.
        const CommandNode* entry = CommandFind(c.keyword, &visited);
        EXPECT_EQ(entry != nullptr, c.found);
        if (entry) {
            EXPECT_TRUE(StrEqualNoCase(entry->keyword, c.keyword));
        }
        // A negative expected count skips the check, because the position of "COMPANY NAME"
        // depends on the table's contents.
        if (c.visited >= 0) {
            EXPECT_EQ(visited, c.visited);
        }
    }
}

// Counts calls to Count, to show that the failed dispatch never reaches it.
int dispatched = 0;
// Handler with a distinct result (7) and consumed value (5), so the test can tell them apart from
// the dispatcher's own values.
int Count(Script*, const char*, int* consumed) {
    ++dispatched;
    *consumed = 5;
    return 7;
}

// "count" matches COUNT despite the case difference. "COUNTS" is unknown: dispatch returns 0 and
// still overwrites the 99 in consumed with 0, so the reset happens even when the lookup fails.
TEST_F(CommandTest, DispatchResetsConsumedAndReturnsTheHandlersResult) {
    CommandRegister("COUNT", Count);
    int consumed = 99;
    dispatched = 0;
    EXPECT_EQ(CommandDispatch("count", nullptr, "", &consumed), 7);
    EXPECT_EQ(consumed, 5);
    consumed = 99;
    EXPECT_EQ(CommandDispatch("COUNTS", nullptr, "", &consumed), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(dispatched, 1);
}

// Characters at positions five apart are shifted alike by QuickCrc, so
// swapping them, or repeating a run of five, leaves the hash unchanged.
TEST_F(CommandTest, EqualQuickCrcsAreLoggedAndToldApartByLength) {
    // "ABCDEABCDE" repeats a run of five, so both keywords hash alike. Registration only logs the
    // match, because the lengths (3 and 13) still separate them during lookup.
    LogCapture log;
    CommandRegister("OLE", Stub);
    CommandRegister("OLEABCDEABCDE", Stub);
    EXPECT_EQ(log.Text(), "Matching quick CRC's (OLE) and (OLEABCDEABCDE)\n");
    int visited = 0;
    EXPECT_STREQ(CommandFind("ole", &visited)->keyword, "OLE");
    EXPECT_STREQ(CommandFind("oleabcdeabcde", &visited)->keyword, "OLEABCDEABCDE");
}

// The later of two equal-length keywords is placed first, after the longer CCCCC. BBBB is
// therefore found on the 2nd visit and AAAA on the 3rd.
TEST_F(CommandTest, EqualLengthsOrderTheLaterFirst) {
    CommandRegister("AAAA", Stub);
    CommandRegister("BBBB", Stub);
    CommandRegister("CCCCC", Stub);
    int visited = 0;
    CommandFind("BBBB", &visited);
    EXPECT_EQ(visited, 2);  // CCCCC, BBBB
    CommandFind("AAAA", &visited);
    EXPECT_EQ(visited, 3);
}

using CommandDeathTest = CommandTest;

// RunFatal runs the lambda in a process that ends and returns its captured log. The expected text
// pins the abort format, including the source location.
TEST_F(CommandDeathTest, KeywordsOfFortyCharactersAreFatal) {
    const std::string keyword(40, 'K');
    std::string log = RunFatal([&] { CommandRegister(keyword.c_str(), Stub); }, "Command keyword too long");
    EXPECT_EQ(log, "\n\nABORT: Command keyword too long (" + keyword + ") (40 > 40)\n       (command.c/107)\n");
}

// Positions 0 and 5 are five apart, so swapping C and N keeps the quick CRC. The lengths are also
// equal, which leaves nothing to tell the keywords apart. The match is logged first, and then
// registration aborts.
TEST_F(CommandDeathTest, ATwinOfEqualLengthAndQuickCrcIsFatal) {
    // COMPANY NAME with its first and sixth characters swapped.
    std::string log = RunFatal(
        [] {
            CommandRegister("COMPANY NAME", Stub);
            CommandRegister("NOMPACY NAME", Stub);
        },
        "Matching lengths failure");
    EXPECT_EQ(log,
              "Matching quick CRC's (COMPANY NAME) and (NOMPACY NAME)\n"
              "\n\nABORT: Matching lengths failure (12)\n       (command.c/120)\n");
}

// ---- Argument readers -------------------------------------------------------

TEST(ArgReadLine, CopiesOneArgumentAndStepsPastItsEnd) {
    // An argument ends at CR, 0x16, tab or the zero byte, but not at a space. Consumed then moves
    // one past that terminator. For example, the CR of "abc\r\n" sits at index 3, so consumed
    // becomes 4, on the LF. At the zero byte it stays put.
    struct Case {
        const char* text;
        int start;
        const char* argument;
        int consumed;
    };
    const Case kCases[] = {
        {"abc\r\n", 0, "abc", 4},                    // left on the LF
        {"abc\x16" "def\r\n", 0, "abc", 4},
        {"abc\x16" "def\r\n", 4, "def", 8},
        {"a b\tc", 0, "a b", 4},                     // a tab ends an argument
        {"\xE9t\xE9\r\n", 0, "\xE9t\xE9", 4},        // bytes above 0x7F are copied
        {"\r\n", 0, "", 1},
        {"", 0, "", 0},                              // the zero byte is never passed
        {"abc", 0, "abc", 3},
        {"abc", 3, "", 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " from " + std::to_string(c.start));
        // Filling with '#' makes a missing terminator show up as a string mismatch.
        char argument[SCRIPT_FIELD_SIZE];
        std::memset(argument, '#', sizeof argument);
        int consumed = c.start;
        EXPECT_EQ(ArgReadLine(c.text, argument, &consumed), 1);
        EXPECT_STREQ(argument, c.argument);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// With a size of 4, three characters and the terminator are copied and buffer[4] is untouched.
// Consumed still reaches 11, one past the CR at index 10.
TEST(ArgReadLine, CutsAtTheBufferButConsumesTheWholeArgument) {
    char buffer[6] = "#####";
    int consumed = 0;
    ArgReadLine("abcdefghij\r\n", buffer, 4, &consumed);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_EQ(consumed, 11);
}

// Each separator adds one to the count. Reading stops on the CR or 0x16 without stepping past it:
// 17 is the index of the CR, and 3 is the index of 0x16 in "a,b\x16c,d". ",," gives three empty
// items.
TEST(ArgCountChar, CountsItemsOfACommaList) {
    struct Case {
        const char* text;
        int count;
        int consumed;
    };
    const Case kCases[] = {
        {"a.exe,b.dll,c.txt\r\n", 3, 17},
        {"a.exe\r\n", 1, 5},
        {",,", 3, 2},
        {"", 1, 0},
        {"a,b\x16" "c,d", 2, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // The count is preset to 1, the value an empty or comma-free list must end with.
        int count = 1;
        int consumed = 0;
        EXPECT_EQ(ArgCountChar(c.text, ',', &count, &consumed), 1);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// Leading spaces and one sign are accepted, but a sign followed by a space yields 0. Digits stop
// at the first non-digit. Values out of range clamp to the int limits.
TEST(ArgInteger, ReadsTheLeadingDecimalNumber) {
    const std::pair<const char*, int> kCases[] = {
        {"150", 150},         {"150abc", 150},       {"abc", 0},     {"", 0},
        {"  -42", -42},       {"+7", 7},             {"- 7", 0},     {"007", 7},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : kCases) EXPECT_EQ(ArgInteger(text), value) << text;
}

// Only the low byte of each number is stored: 300 = 256 + 44 gives 44, -1 gives 255, 256 gives 0,
// and "x" reads as 0. Empty text still writes one zero byte. At most three numbers are stored, and
// the list ends at the CR.
TEST(ParseByteList, StoresTheLowBytesOfEachNumber) {
    struct Case {
        const char* text;
        uint8_t bytes[4];  // the destination holds 3; the fourth is a guard
    };
    const Case kCases[] = {
        {"17,21,147", {17, 21, 147, 0xAA}},
        {"", {0, 0xAA, 0xAA, 0xAA}},
        {"300", {44, 0xAA, 0xAA, 0xAA}},
        {"1,2", {1, 2, 0xAA, 0xAA}},         // the third byte is left alone
        {"-1,256,x", {255, 0, 0, 0xAA}},
        {"1,2,3,4,5", {1, 2, 3, 0xAA}},      // numbers beyond the destination are ignored
        {"9,8\r\n7", {9, 8, 0xAA, 0xAA}},    // the list ends at the line end
        {" 5 , 6", {5, 6, 0xAA, 0xAA}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // 0xAA marks every byte the parser did not write.
        uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(ParseByteList(bytes, 3, c.text), 1);
        EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0)
            << int(bytes[0]) << "," << int(bytes[1]) << "," << int(bytes[2]) << "," << int(bytes[3]);
    }
}

// ---- Path expansion ---------------------------------------------------------

std::string Folder(ShellFolderId id) {
    char folder[EXPAND_PATH_SIZE];
    return ShellFolder(id, folder, sizeof folder) ? folder : "<none>";
}

// Plain names, "", "$", "$9" and "$$" all expand under install_path. $0 is built from the system
// folder's drive, and $1 to $5 from shell folders. A missing folder makes ExpandPath return 0 with
// an empty result.
TEST(ExpandPath, MacrosAndPlainNames) {
    Script script = {};
    std::strcpy(script.install_path, "C:\\Acme\\");
    std::string program_files = Folder(SHELL_FOLDER_SYSTEM);
    // The first three characters keep the drive root, such as "C:\", before "Program Files\" is
    // appended.
    if (program_files != "<none>") program_files = program_files.substr(0, 3) + "Program Files\\";
    struct Case {
        const char* source;
        std::string expected;  // "<none>..." when the system has no such folder
    };
    const Case kCases[] = {
        {"bin\\tool.exe", "C:\\Acme\\bin\\tool.exe"},
        {"", "C:\\Acme\\"},
        {"$", "C:\\Acme\\"},
        {"$9readme.txt", "C:\\Acme\\readme.txt"},
        {"$$x", "C:\\Acme\\x"},
        {"$0Acme\\", program_files + "Acme\\"},
        {"$1win.ini", Folder(SHELL_FOLDER_WINDOWS) + "win.ini"},
        {"$2ole32.dll", Folder(SHELL_FOLDER_SYSTEM) + "ole32.dll"},
        {"$3uninst.exe", Folder(SHELL_FOLDER_PROGRAM) + "uninst.exe"},
        {"$4font.ttf", Folder(SHELL_FOLDER_TEMP) + "font.ttf"},
        {"$5", Folder(SHELL_FOLDER_CURRENT)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.source);
        char result[EXPAND_PATH_SIZE];
        int ok = ExpandPath(&script, c.source, result);
        if (c.expected.rfind("<none>", 0) == 0) {
            EXPECT_EQ(ok, 0);  // no such folder on this system
            EXPECT_STREQ(result, "");
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(std::string(result), c.expected);
        }
    }
    // The folders themselves end in a separator wherever they exist.
    for (ShellFolderId id : {SHELL_FOLDER_PROGRAM, SHELL_FOLDER_TEMP, SHELL_FOLDER_CURRENT}) {
        std::string folder = Folder(id);
        ASSERT_NE(folder, "<none>");
        EXPECT_TRUE(folder.back() == '\\' || folder.back() == '/') << folder;
    }
}

// install_path plus 400 characters is longer than the buffer. The result is cut to
// EXPAND_PATH_SIZE - 1 characters plus the terminator, the guard byte stays '#', and the call
// still reports success.
TEST(ExpandPath, LongPathsAreCut) {
    Script script = {};
    std::memset(script.install_path, 'p', SCRIPT_FIELD_SIZE - 1);
    const std::string source(400, 's');
    char result[EXPAND_PATH_SIZE + 1];
    result[EXPAND_PATH_SIZE] = '#';
    EXPECT_EQ(ExpandPath(&script, source.c_str(), result), 1);
    EXPECT_EQ(std::strlen(result), size_t(EXPAND_PATH_SIZE - 1));
    EXPECT_EQ(result[EXPAND_PATH_SIZE], '#');
}

// ---- Message boxes ----------------------------------------------------------

TEST(Problem, BoxesCaptionsAndAnswers) {
    // The recorder keeps every box in order. A null caption gives "Installation Problem..." for
    // ShowProblem and "Installation..." for AskYesNo. The problem box has style 0 and the question
    // box 0x24. AskYesNo returns 1 only for the YES answer.
    BoxRecorder boxes;
    EXPECT_EQ(ShowProblem("Disk full", nullptr), 1);
    EXPECT_EQ(ShowProblem("Disk full", "Widget Setup"), 1);
    boxes.SetAnswer(SHELL_ANSWER_NO);
    EXPECT_EQ(AskYesNo("Do you want to abort the installation?", nullptr), 0);
    boxes.SetAnswer(SHELL_ANSWER_YES);
    EXPECT_EQ(AskYesNo("Do you want to abort the installation?", "Widget Installation..."), 1);
    ASSERT_EQ(boxes.Boxes().size(), 4u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Installation Problem...");
    EXPECT_EQ(boxes.Boxes()[0].style, 0u);
    EXPECT_EQ(boxes.Boxes()[1].caption, "Widget Setup");
    EXPECT_EQ(boxes.Boxes()[2].caption, "Installation...");
    EXPECT_EQ(boxes.Boxes()[2].style, 0x24u);
    EXPECT_EQ(boxes.Boxes()[3].caption, "Widget Installation...");
}

// The product name is cut so that the 16-character suffix " Installation..." and the terminator
// fit in PROBLEM_CAPTION_SIZE. An empty product leaves the suffix with its leading space, and the
// guard byte past the size stays unwritten.
TEST(Problem, CaptionsCutTheProductNameAndKeepTheSuffix) {
    struct Case {
        std::string product;
        std::string caption;
    };
    const std::string longest(SCRIPT_FIELD_SIZE - 1, 'w');
    const Case kCases[] = {
        {"Widget", "Widget Installation..."},
        {"", " Installation..."},
        {longest, longest.substr(0, PROBLEM_CAPTION_SIZE - 1 - 16) + " Installation..."},
    };
    for (const Case& c : kCases) {
        char caption[PROBLEM_CAPTION_SIZE + 1];
        caption[PROBLEM_CAPTION_SIZE] = '#';
        EXPECT_EQ(ProblemCaption(caption, PROBLEM_CAPTION_SIZE, c.product.c_str(), " Installation..."), 1);
        EXPECT_EQ(std::string(caption), c.caption);
        EXPECT_EQ(caption[PROBLEM_CAPTION_SIZE], '#');
    }
}

}  // namespace
