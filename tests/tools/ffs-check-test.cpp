// The script checker: each faulty script gives exactly its problems, with
// their lines; a sound script gives none and lists what ffs build packs.
#include "ffs-check.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "test-support.h"

namespace {

// One command line: '|' stands for the 0x16 between arguments.
std::string Cmd(std::string line) {
    for (char& c : line)
        if (c == '|') c = 0x16;
    return "\x16" + line + "\r\n";
}

// The commands every case shares, so that only the case's own problem shows.
std::string Script(const std::string& body) { return Cmd("COMPANY NAME:Acme") + body + Cmd("BREAK:"); }

class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        dir_ = ScratchDir() + "check";
        std::remove((dir_ + "/uninst.exe").c_str());  // written by one test only
        Write("a.txt", "text");
        Write("font.ttf", "font");
        Write("empty.txt", "");
        Write("sub/b.txt", "text");
#ifndef _WIN32
        Write("A.TXT", "other");
#endif
    }

    void Write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            std::string folder = path.substr(0, slash);
#ifdef _WIN32
            mkdir(folder.c_str());
#else
            mkdir(folder.c_str(), 0755);
#endif
        }
        std::ofstream(path, std::ios::binary) << content;
    }

    CheckResult Check(const std::string& text) {
        CheckResult result;
        CheckScript(text, dir_, dir_ + "/install.dat", &result);
        return result;
    }

    std::string dir_;
};

struct Expected {
    int line;
    bool warning;
    const char* message;  // a part of the message
};

struct Case {
    const char* name;
    std::string script;
    std::vector<Expected> problems;
};

TEST_F(CheckTest, EachFaultIsReportedOnceOnItsLine) {
    const std::string string_args = "|Face|0|0.1|0.5|0.5|255,255,255|";
    const Case kCases[] = {
        {"sound", Script(Cmd("MESSAGE:a.txt") + Cmd("FILE LIST:a.txt,sub\\b.txt,$1sub\\b.txt")), {}},
        {"keyword in any case", Script(Cmd("product name:x")), {}},
        {"blank before the colon", Script(Cmd("BREAK :")), {{2, false, "unknown keyword 'BREAK ': a blank"}}},
        {"no colon on the line", Script(Cmd("REFRESH") + "\r\n"),
         {{2, false, "unknown keyword 'REFRESH\\r\\n\\r\\n\\x16BREAK' (no ':' on its line"}, {0, true, "no BREAK"}}},
        {"misspelt", Script(Cmd("COMPANY:x")), {{2, false, "unknown keyword 'COMPANY'"}}},
        {"too few", Script(Cmd("STRING:1|Face|0|0.1|0.5|0.5|255,255,255|BOLD")),
         {{2, false, "STRING takes 9 arguments, found 8"}}},
        {"too many", Script(Cmd("TEXT:a|b")), {{2, false, "TEXT takes 1 argument, found 2"}}},
        {"tab splits", Script(Cmd("TEXT:a\tb")), {{2, false, "TEXT takes 1 argument, found 2"}}},
        {"argument to BREAK", Cmd("BREAK:|x"), {{1, false, "BREAK takes no arguments"}}},
        {"tab after BREAK", Cmd("BREAK:\tnote"), {{1, true, "text after BREAK: is ignored"}}},
        {"text after REFRESH", Script(Cmd("REFRESH:now")), {{2, true, "text after REFRESH: is ignored"}}},
        // (small enough to stay on the screen)
        {"STRING text of 80", Script(Cmd("STRING:1|Face|0|0.01|0|0.5|255,255,255|LEFT|" + std::string(80, 't'))),
         {{2, false, "STRING text has 80 characters; at most 79"}}},
        {"face of 32", Script(Cmd("STRING:1|" + std::string(32, 'f') + "|0|0.1|0.5|0.5|1,2,3|UP|t")),
         {{2, false, "STRING face has 32 characters; at most 31"}}},
        {"name of 144", Script(Cmd("MESSAGE:" + std::string(144, 'm'))),
         {{2, false, "MESSAGE file has 144 characters; at most 143"}, {2, false, "no file"}}},
        {"blank after comma", Script(Cmd("FILE LIST:a.txt, sub\\b.txt")),
         {{2, false, "FILE LIST name ' sub\\b.txt' begins with a blank"}}},
        {"comma at the end", Script(Cmd("FILE LIST:a.txt,")), {{2, false, "FILE LIST name is empty"}}},
        {"names outside the folder", Script(Cmd("FILE LIST:a.txt,..\\..\\sub\\x.txt,\\abs.txt,$1C:\\x.txt")),
         {{2, false, "FILE LIST name '..\\..\\sub\\x.txt' lands outside the installation folder"},
          {2, false, "FILE LIST name '\\abs.txt' lands outside"},
          {2, false, "FILE LIST name '$1C:\\x.txt' lands outside"}}},
        {"missing payload", Script(Cmd("FILE LIST:$4gone.txt")),
         {{2, false, "FILE LIST name 'gone.txt': no file"}}},
        {"empty payload", Script(Cmd("AGREEMENT:empty.txt")), {{2, false, "is empty, and an archive"}}},
        {"font ID 0", Script(Cmd("FONT:0|font.ttf")), {{2, false, "FONT ID 0 is below 1"}}},
        {"font ID not a number", Script(Cmd("FONT:one|gone.ttf")),
         {{2, false, "FONT ID 'one' is not a number"}, {2, false, "FONT file 'gone.ttf': no file"}}},
        {"fraction", Script(Cmd("STRING:2|Face|0|.1|x|0.5|1,2,3|UP|t")), {{2, false, "STRING x 'x' is not a number"}}},
        {"trailing text", Script(Cmd("INSTALL SIZE:150k")), {{2, true, "'150k': only '150' is read"}}},
        {"colour", Script(Cmd("GRADIENT START:17,,3") + Cmd("GRADIENT END:300,1")),
         {{2, false, "'' is not a number"}, {3, true, "300 is taken as 44"}, {3, true, "has 2 numbers"}}},
        {"SUPERB", Script(Cmd("STRING:1" + string_args + "SUPERB,LEFT,Blue|t")),
         {{2, true, "'SUPERB' sets UP, which it contains"}, {2, true, "'BLUE' is no word"}}},
        {"install first", Script(Cmd("INSTALL:") + Cmd("INSTALL PATH:Where?")),
         {{2, true, "INSTALL before INSTALL PATH"}}},
        {"no BREAK", Cmd("TEXT:x"), {{0, true, "no BREAK"}}},
        {"uninstaller missing", Script(Cmd("UNINSTALL NAME:uninst.exe")),
         {{2, false, "UNINSTALL NAME uninstaller 'uninst.exe': no file"}}},
#ifndef _WIN32  // two files whose names differ only in case
        {"same entry twice", Script(Cmd("FILE LIST:a.txt,A.TXT")), {{2, false, "'A.TXT' is the same entry"}}},
#endif
        {"lines counted", "note\r\n\r\n" + Script(Cmd("FONT:-2|font.ttf")), {{4, false, "FONT ID -2 is below 1"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CheckResult result = Check(c.script);
        ASSERT_EQ(result.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            SCOPED_TRACE(result.problems[i].message);
            EXPECT_EQ(result.problems[i].line, c.problems[i].line);
            EXPECT_EQ(result.problems[i].warning, c.problems[i].warning);
            EXPECT_NE(result.problems[i].message.find(c.problems[i].message), std::string::npos);
        }
    }
}

TEST_F(CheckTest, ListsEveryEntryOnceWithItsFile) {
    Write("uninst.exe", "MZ");
    CheckResult result = Check(Script(Cmd("FONT:1|font.ttf") + Cmd("MESSAGE:a.txt") +
                                      Cmd("FILE LIST:$3sub\\b.txt,font.ttf") + Cmd("UNINSTALL NAME:$3remove.exe")));
    EXPECT_EQ(result.errors, 0);
    std::vector<std::string> names, paths;
    for (const CheckEntry& entry : result.entries) {
        names.push_back(entry.name);
        paths.push_back(entry.path);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"install.dat", "font.ttf", "a.txt", "sub\\b.txt", "uninst.exe"}));
    EXPECT_EQ(paths[3], dir_ + "/sub/b.txt");
    EXPECT_EQ(paths[0], dir_ + "/install.dat");
}

TEST_F(CheckTest, KnowsTheArgumentsOfEveryKeyword) {
    for (const Command& entry : CommandTable) {
        SCOPED_TRACE(entry.keyword);
        EXPECT_GE(CheckArgumentCount(entry.keyword), 0);
    }
    EXPECT_EQ(CheckArgumentCount("string"), 9);
    EXPECT_EQ(CheckArgumentCount("ADD ITEM"), 4);
    EXPECT_EQ(CheckArgumentCount("INSTALL"), 0);
}

TEST_F(CheckTest, PrintsFileLineAndMessage) {
    CheckResult result = Check(Cmd("FONT:0|font.ttf"));
    std::string path = dir_ + "/printed.txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    CheckPrint(result, "install.dat", file);
    std::fclose(file);
    EXPECT_EQ(ReadText(path),
              "install.dat:1: FONT ID 0 is below 1 (the installer stops)\n"
              "install.dat: warning: no BREAK: the whole script runs before the installer's window is shown\n");
}

}  // namespace
