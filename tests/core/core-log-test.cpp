// The diagnostic switches, the debug log and its sections, fatal reports with
// the caller's position, and the splitting of command lines into arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bramble-core.h"
#include "bramble-str.h"
#include "test-support.h"

namespace {

std::string LogFile() { return ScratchDir() + "debug.log"; }

// A fresh start of the library with the program in the scratch folder.
void StartLog(uint32_t flags) {
    DebugRemove();
    DebugInitFrom(ScratchProgram().c_str(), "debug.log", flags);
}

class LogTest : public testing::Test {
  protected:
    void SetUp() override { RemoveFile(LogFile()); }
    // Later tests (and gtest's own output) must not log.
    void TearDown() override { StartLog(0); }
};

TEST(DebugSwitches, FlagsFromSubstrings) {
    struct Case {
        const char* text;
        uint32_t flags;
    };
    const Case kCases[] = {
        {"", 0},
        {"setup.exe", 0},
        {"-debug", LOG_FILE | LOG_VERBOSE},
        {"-window", LOG_WINDOW},
        {"-append", LOG_APPEND},
        {"-append -window -debug", LOG_WINDOW | LOG_FILE | LOG_VERBOSE | LOG_APPEND},
        {"x -debugging", LOG_FILE | LOG_VERBOSE},  // any word that begins with the switch
        {"a-windowb", LOG_WINDOW},
        {"-DEBUG -Window", 0},                      // case-sensitive
        {"/debug --append", LOG_APPEND},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        uint32_t flags = 0xDEAD;
        EXPECT_EQ(DebugSwitches(c.text, &flags), 1);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(LogTest, NoSwitchWritesNothing) {
    StartLog(0);
    EXPECT_EQ(DebugFlags(), 0u);
    EXPECT_EQ(LogPrintf("%s\n", "not written"), 1);
    EXPECT_EQ(LogSection("Quiet"), 1);
    MemoryInit(MEMORY_MAXIMUM, 4096);
    void* leak = MemoryAlloc(100);
    MemoryRemove();  // a leak, but logging is off
    MemoryFree(&leak, 100);
    EXPECT_FALSE(FileExists(LogFile()));
}

TEST_F(LogTest, SecondDebugRunReplacesTheFirstAppendKeepsBoth) {
    StartLog(LOG_FILE | LOG_VERBOSE);
    EXPECT_EQ(LogPrintf("first %d\n", 1), 8);
    StartLog(LOG_FILE | LOG_VERBOSE);
    LogPrintf("second\n");
    EXPECT_EQ(ReadText(LogFile()), "Bramble v0.30\nsecond\n");

    uint32_t flags = 0;
    DebugSwitches("-debug -append", &flags);
    StartLog(flags);
    LogPrintf("third\n");
    EXPECT_EQ(ReadText(LogFile()), "Bramble v0.30\nsecond\nBramble v0.30\nthird\n");
}

// The log file lands beside the program named by argument 0, or in the current
// folder when argument 0 has no directory.
TEST_F(LogTest, LogPathBesideTheProgram) {
    struct Case {
        const char* command_line;
        const char* log_name;
        const char* path;
    };
    const Case kCases[] = {
        {"\"C:\\Program Files\\Acme\\setup.exe\" -debug", "debug.log", "C:\\Program Files\\Acme\\debug.log"},
        {"C:\\setup.exe", "other.log", "C:\\other.log"},
        {"setup.exe -debug", "debug.log", "debug.log"},
        {"setup", "x", "debug.log"},  // a name under two characters means debug.log
        {"setup", "", "debug.log"},
        {"/opt/acme/setup -debug", "debug.log", "/opt/acme/debug.log"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command_line);
        DebugRemove();
        EXPECT_EQ(DebugInitFrom(c.command_line, c.log_name, 0), 1);
        EXPECT_STREQ(DebugLogPath(), c.path);
    }
}

// A log path of the caller's choice is taken as it is, and started as the
// flags say: emptied, or kept with LOG_APPEND.
TEST_F(LogTest, LogPathGivenIsUsedAsItIs) {
    const std::string path = ScratchDir() + "chosen.log";
    RemoveFile(path);
    DebugRemove();
    EXPECT_EQ(DebugInitPath(path.c_str(), LOG_FILE), 1);
    EXPECT_EQ(DebugLogPath(), path);
    LogPrintf("one\n");
    DebugRemove();
    DebugInitPath(path.c_str(), LOG_FILE | LOG_APPEND);
    LogPrintf("two\n");
    EXPECT_EQ(ReadText(path), "one\ntwo\n");
    DebugRemove();
    DebugInitPath(path.c_str(), LOG_FILE);
    LogPrintf("three\n");
    EXPECT_EQ(ReadText(path), "three\n");
    EXPECT_FALSE(FileExists(LogFile()));  // nothing beside the program
    RemoveFile(path);
}

// DebugInit reads the process's own command line (GetCommandLineA, or the
// arguments rebuilt on POSIX).
TEST_F(LogTest, DebugInitFindsThisProgramsDirectory) {
    std::string program = testing::internal::GetArgvs()[0];
    program.erase(program.find_last_of("/\\") + 1);  // npos + 1 erases all
    DebugRemove();
    EXPECT_EQ(DebugInit("debug.log", 0), 1);
    EXPECT_EQ(DebugLogPath(), program + "debug.log");
}

TEST_F(LogTest, WindowAloneEchoesWithoutFileOrBanner) {
#ifndef _WIN32
    testing::internal::CaptureStderr();
#endif
    StartLog(LOG_WINDOW);
    EXPECT_EQ(LogPrintf("shown %s\n", "here"), 11);
    MemoryInit(MEMORY_MAXIMUM, 0);  // memory sections need LOG_VERBOSE
    MemoryRemove();
#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown here\n");
#endif
    EXPECT_FALSE(FileExists(LogFile()));
}

TEST_F(LogTest, AppendAloneCountsButShowsNothing) {
    StartLog(LOG_APPEND);
    EXPECT_EQ(LogPrintf("%05d\n", 42), 6);
    EXPECT_FALSE(FileExists(LogFile()));
}

TEST_F(LogTest, A4096CharacterLineIsTheLongestAllowed) {
    StartLog(LOG_FILE);
    const std::string text(4096, 'y');
    EXPECT_EQ(LogPrintf("%s", text.c_str()), 4096);
    EXPECT_EQ(ReadText(LogFile()), text);
}

TEST_F(LogTest, SectionLinesHaveFixedWidths) {
    struct Case {
        int name_length;  // -1: the closing line
        std::string line;
    };
    const std::string a73(73, 'a');
    const std::string a74(74, 'a');
    const Case kCases[] = {
        {-1, std::string(79, '=') + "\n"},
        {0, "\n====[]" + std::string(80 - 7, '=') + "\n"},
        {4, "\n====[aaaa]" + std::string(80 - 11, '=') + "\n"},
        {73, "\n====[" + a73 + "]\n"},                       // fills the line exactly
        {74, "\n====[" + a74 + "\n"},                        // loses its bracket
        {5000, "\n====[" + a74 + "\n"},                      // far beyond the log buffer
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name_length);
        StartLog(LOG_FILE);
        const std::string name(c.name_length < 0 ? 0 : c.name_length, 'a');
        EXPECT_EQ(LogSection(c.name_length < 0 ? nullptr : name.c_str()), 1);
        EXPECT_EQ(ReadText(LogFile()), c.line);
    }
}

TEST_F(LogTest, LockIsReentrantAndHarmlessAfterRemove) {
    StartLog(LOG_FILE);
    EXPECT_EQ(Lock(), 1);
    EXPECT_EQ(Lock(), 1);
    EXPECT_GT(LogPrintf("inside\n"), 1);  // takes the held lock once more
    Unlock();
    Unlock();
    DebugRemove();
    EXPECT_EQ(Lock(), 1);
    EXPECT_EQ(Unlock(), 1);
    EXPECT_EQ(LogPrintf("Successful Exit...\n"), 19);
    EXPECT_EQ(ReadText(LogFile()), "inside\nSuccessful Exit...\n");
}

// ---- Command-line arguments -------------------------------------------------

TEST(Arguments, FindAndGetAsATable) {
    struct Case {
        const char* line;
        int n;
        int found_at;    // offset of argument n, -1 for null
        int passed;      // FindArg's count
        int got;         // GetArg's result
        const char* argument;
    };
    const Case kCases[] = {
        {"setup.exe -debug", 0, 0, 0, 1, "setup.exe"},
        {"setup.exe -debug", 1, 10, 1, 1, "-debug"},
        {"setup.exe -debug", 2, -1, 2, 0, ""},
        {"  a\t\tb \r\n c  ", 2, 10, 2, 1, "c"},
        {"  a\t\tb \r\n c  ", 3, -1, 3, 0, ""},
        {"a b c", 7, -1, 3, 0, ""},
        {"\"C:\\Program Files\\setup.exe\" -window", 0, 0, 0, 1, "C:\\Program Files\\setup.exe"},
        {"\"C:\\Program Files\\setup.exe\" -window", 1, 29, 1, 1, "-window"},
        {"\"ab\"cd next", 0, 0, 0, 1, "ab"},  // a closing quote ends the argument
        {"\"ab\"cd next", 1, 7, 1, 1, "next"},
        {"ab\"c d\" e", 0, 0, 0, 1, "abc d"},
        {"ab\"c d\" e", 1, 8, 1, 1, "e"},
        {"x \"\" y", 1, 2, 1, 1, ""},        // a quoted empty argument exists
        {"x \"\" y", 2, 5, 2, 1, "y"},
        {"", 0, 0, 0, 0, ""},                // argument 0 of an empty text is its end
        {"", 1, -1, 0, 0, ""},
        {" \t ", 0, 3, 0, 0, ""},
        {"a\x01" "b", 1, 2, 1, 1, "b"},       // every code from 1 to 32 is a blank
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.line << "\" n=" << c.n);
        int passed = -99;
        const char* found = FindArg(c.line, c.n, &passed);
        if (c.found_at < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, c.line + c.found_at);
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(FindArg(c.line, c.n, nullptr), found);

        char out[64];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(GetArg(c.line, c.n, out, sizeof out), c.got);
        EXPECT_STREQ(out, c.argument);
    }
}

TEST(Arguments, GetArgRefusesWhatDoesNotFit) {
    char out[8];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(GetArg("1234567 x", 0, out, 8), 1);  // seven characters and the terminator
    EXPECT_STREQ(out, "1234567");
    char small[9];
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(GetArg("12345678 x", 0, small, 8), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[8], 'Z');  // nothing written past the capacity
    EXPECT_EQ(GetArg("x", 0, out, 0), 0);
}

// ---- Fatal reports --------------------------------------------------------------

TEST(FatalReport, AbortAndFailedChecksReportTheCallersPosition) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* box;  // pattern for the box
        std::string log;
    };
    const Case kCases[] = {
        {"abort",
         [] {
             SetSourcePos("winmain", 120);
             Abort("Cannot open %s (%d)\n", "install.dat", 2);
         },
         "BOX Internal error, program exiting\\.\\.\\.: Cannot open install\\.dat",
         "\n\nABORT: Cannot open install.dat (2)\n       (winmain/120)\n"},
        {"assert",
         [] {
             SetSourcePos("script", 7);
             Assert(0, "Bad cursor %d\n", 31);
         },
         "BOX Assert failed, program exiting\\.\\.\\.: Bad cursor 31",
         "\n\nASSERT(0): Bad cursor 31\n       (script/7)\n"},
        {"null pointer",
         [] {
             SetSourcePos("command", 9);
             AssertPointer(nullptr);
         },
         "BOX Assert failed, program exiting\\.\\.\\.: Pointer is NULL",
         "\n\nASSERT(0): Pointer is NULL\n       (command/9)\n"},
        {"passing checks first",
         [] {
             SetSourcePos("install", 1);
             Assert(5, "never\n");
             SetSourcePos("install", 2);
             AssertPointer("x");
             SetSourcePos("install", 3);
             Abort("third\n");
         },
         "BOX Internal error, program exiting\\.\\.\\.: third",
         "\n\nABORT: third\n       (install/3)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunFatal(c.body, c.box), c.log);
    }
}

// The end hook runs after the report's log lines, once: a fatal report
// inside it ends the process without calling it again.
void LogTheEndAndFailAgain() {
    LogPrintf("end\n");
    SetSourcePos("winmain", 2);
    Abort("again\n");
}

TEST(FatalReport, TheEndHookRunsOnceAfterTheLogLines) {
    EXPECT_EQ(RunFatal([] {
                  SetFatalEndHook(LogTheEndAndFailAgain);
                  SetSourcePos("winmain", 1);
                  Abort("first\n");
              }, "BOX Internal error, program exiting\\.\\.\\.: first"),
              "\n\nABORT: first\n       (winmain/1)\nend\n\n\nABORT: again\n       (winmain/2)\n");
}

TEST(FatalReport, SourceLocationNamesTheCallingFile) {
    const int line = __LINE__ + 3;
    const std::string log = RunFatal(
        [] {
            SetSourcePos();
            Abort("here\n");
        },
        "here");
    EXPECT_NE(log.find("core-log-test.cpp/" + std::to_string(line) + ")\n"), std::string::npos) << log;
}

TEST(FatalReport, LogOffStillShowsTheBoxAndExits) {
    EXPECT_EQ(RunFatal([] {
                  SetSourcePos("winmain", 5);
                  Abort("quiet\n");
              }, "BOX Internal error, program exiting\\.\\.\\.: quiet", 0),
              "<missing>");
}

// A log line over 4096 characters: the cut text is written, then the abort.
TEST(FatalReport, TooLongLogLineAbortsWithItsLength) {
    const std::string text(5000, 'x');
    const std::string log = RunFatal([&] { LogPrintf("%s\n", text.c_str()); }, "Last string too large");
    EXPECT_EQ(log.substr(0, 4096), std::string(4096, 'x'));
    // (No check may throw: under Windows the death-test child runs them too.)
    EXPECT_EQ(log.find("\n\nABORT: Last string too large (5001)\n       (.."), 4096u);
    EXPECT_NE(log.find("bramble-core/"), std::string::npos);
}

TEST(FatalReport, TooLongAbortIsShownCutThenReportedAgain) {
    const std::string text(5000, 'x');
    const std::string log = RunFatal([&] {
        SetSourcePos("winmain", 1);
        Abort("%s", text.c_str());
    }, "BOX Internal error, program exiting\\.\\.\\.: xxxx");
    EXPECT_EQ(log.substr(0, 9 + 4087), "\n\nABORT: " + std::string(4087, 'x'));
    EXPECT_NE(log.find("       (winmain/1)\n\n\nABORT: Last string too large (5009)\n"), std::string::npos);
}

TEST(FatalReport, StartUpRefusesAProgramPathThatDoesNotFit) {
    struct Case {
        const char* name;
        std::string command_line;
    };
    const Case kCases[] = {
        {"empty", ""},
        {"argument 0 over 319 characters", std::string(320, 'p')},
        {"directory and log name over 319", std::string(315, 'p') + "\\x.exe"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(DebugInitFrom(c.command_line.c_str(), "debug.log", LOG_WINDOW),
                    testing::ExitedWithCode(1), "No starting path was specified on commandline!");
    }
}

}  // namespace
