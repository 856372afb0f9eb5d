// The script checker: each faulty script gives exactly its problems, with
// their lines; a sound script gives none and lists what ffs build packs.
#include "ffs-check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bramble-core.h"
#include "command.h"
#include "ffs.h"
#include "keywords.h"
#include "test-support.h"

namespace {

// One command line: '|' stands for the 0x16 between arguments.
std::string Cmd(std::string line) {
    // Each '|' becomes the 0x16 separator, so Cmd("FONT:1|a.ttf") gives "\x16FONT:1\x16a.ttf\r\n".
    for (char& c : line)
        if (c == '|') c = 0x16;
    return "\x16" + line + "\r\n";
}

// The commands every case shares, so that only the case's own problem shows.
std::string Script(const std::string& body) { return Cmd("COMPANY NAME:Acme") + body + Cmd("BREAK:"); }

// Every test writes its files into the same folder, and the checker resolves each name the script
// gives against that folder.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory pool is set up again before each test, ahead of any call into the checker.
        MemoryInit(MEMORY_MAXIMUM, 0);
        dir_ = ScratchDir() + "check";
        // uninst.exe is written by some tests and must be absent for the "uninstaller missing"
        // case, so it is removed whichever test ran before in this folder.
        std::remove((dir_ + "/uninst.exe").c_str());  // written by one test only
        // a.txt is the plain payload, empty.txt feeds the empty-file check, and sub/b.txt is
        // reached through backslash names such as "sub\\b.txt".
        Write("a.txt", "text");
        Write("font.ttf", "font");
        Write("empty.txt", "");
        Write("sub/b.txt", "text");
#ifndef _WIN32
        // A.TXT beside a.txt can exist only where file names are case-sensitive; the "same entry
        // twice" case relies on it.
        Write("A.TXT", "other");
        // Sparse files just above the limits, for the size checks.
        Write("over127m.dat", "");
        // Both files start empty and are then extended by truncate without writing data.
        Write("over2g.dat", "");
        // (127 << 20) + 1 is 133169153 bytes, one past the 133169152 the expected message names as
        // the largest text the installer loads.
        EXPECT_EQ(truncate((dir_ + "/over127m.dat").c_str(), (127 << 20) + 1), 0);
        // 0x80000000 is 2147483648 bytes, one past the 2147483647 an archive entry holds.
        EXPECT_EQ(truncate((dir_ + "/over2g.dat").c_str(), 0x80000000LL), 0);
#endif
    }

    // Writes content at a path below dir_, creating each parent folder first.
    void Write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        // Each slash after the first character ends a folder to create; starting at 1 skips the
        // slash that begins an absolute path. mkdir on a folder that already exists fails, and
        // that result is ignored.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            std::string folder = path.substr(0, slash);
#ifdef _WIN32
            mkdir(folder.c_str());
#else
            mkdir(folder.c_str(), 0755);
#endif
        }
        // Binary mode keeps the bytes as given, and empty content leaves an empty file.
        std::ofstream(path, std::ios::binary) << content;
    }

    // The script is checked as if it were dir_/install.dat, which is why install.dat comes first
    // in the entries, with that path.
    CheckResult Check(const std::string& text) {
        CheckResult result;
        CheckScript(text, dir_, dir_ + "/install.dat", &result);
        return result;
    }

    // Each case gives exactly its problems, in order, on their lines.
    template <typename Cases>
    void ExpectProblems(const Cases& cases) {
        // Cases run in order, each under its name in the failure trace.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            CheckResult result = Check(c.script);
            // A count mismatch ends the whole loop, because ASSERT returns from ExpectProblems;
            // the cases after it go unchecked.
            ASSERT_EQ(result.problems.size(), c.problems.size());
            for (size_t i = 0; i < c.problems.size(); ++i) {
                SCOPED_TRACE(result.problems[i].message);
                EXPECT_EQ(result.problems[i].line, c.problems[i].line);
                EXPECT_EQ(result.problems[i].warning, c.problems[i].warning);
                const std::string& message = result.problems[i].message;
                // Only a part of the message is matched, so the rest of the wording can change
                // without breaking the case.
                EXPECT_NE(message.find(c.problems[i].message), std::string::npos);
                // The second part is checked only when the case gives one.
                if (c.problems[i].also) {
                    EXPECT_NE(message.find(c.problems[i].also), std::string::npos);
                }
            }
        }
    }

    std::string dir_;
};

// One problem a case expects: its line, whether it is a warning rather than an error, and up to
// two parts of its message.
struct Expected {
    int line;
    bool warning;
    const char* message;         // a part of the message
    const char* also = nullptr;  // another part, when given
};

// A named script with the problems it must give, in order; an empty list means a sound script.
struct Case {
    const char* name;
    std::string script;
    std::vector<Expected> problems;
};

TEST_F(CheckTest, EachFaultIsReportedOnceOnItsLine) {
    // Arguments 2 to 7 of STRING, with a separator before and after, so a case supplies only the
    // ID and the words and text around them.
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
#ifndef _WIN32  // two files whose names differ only in case; sparse files
        {"same entry twice", Script(Cmd("FILE LIST:a.txt,A.TXT")), {{2, false, "'A.TXT' is the same entry"}}},
        // Payload goes out in pieces up to the format's limit; the script's
        // own files are loaded whole.
        {"payload above 127 MiB", Script(Cmd("FILE LIST:over127m.dat")), {}},
        {"text above 127 MiB", Script(Cmd("AGREEMENT:over127m.dat")),
         {{2, false, "133169153 bytes; the installer loads it whole, at most 133169152 bytes"}}},
        {"payload of 2 GiB", Script(Cmd("FILE LIST:over2g.dat")),
         {{2, false, "2147483648 bytes; an archive entry holds at most 2147483647 bytes"}}},
#endif
        {"lines counted", "note\r\n\r\n" + Script(Cmd("FONT:-2|font.ttf")), {{4, false, "FONT ID -2 is below 1"}}},
    };
    // Runs every case above against the files written in SetUp.
    ExpectProblems(kCases);
}

// What the author would otherwise meet only on the screen or at the end of
// an installation.
TEST_F(CheckTest, CatchesWhatTheInstallationWouldShowLater) {
    // With the uninstaller present, the UNINSTALL NAME cases below reach the key-name check and do
    // not stop at a missing file.
    Write("uninst.exe", "MZ");
    Write("Docs/Guide.txt", "text");
    // A company name of 120 characters with a product name of 135 gives a key name of 256 in the
    // expected message, and 134 gives 255, which passes.
    const std::string c120(120, 'c');
    const Case kCases[] = {
        {"UTF-8", Script(Cmd("TEXT:plain") + Cmd("TEXT:Quillwort \xE2\x80\x93 \xC3\x89" "dition") + Cmd("TEXT:\xC3\xA9")),
         {{3, true, "the script is UTF-8 with characters outside ASCII ('\xE2\x80\x93' is the first)"}}},
        {"Windows-1252", Script(Cmd("TEXT:Quillwort \x96 \xC9" "dition")), {}},
        {"second BREAK", Script(Cmd("BREAK:") + Cmd("INSTALL PATH:Where?")),
         {{4, true, "a second BREAK stops the installer here"}}},
        {"uninstall key name of 256",
         Script(Cmd("PRODUCT NAME:" + std::string(135, 'p')) + Cmd("COMPANY NAME:" + c120) +
                Cmd("UNINSTALL NAME:uninst.exe") + Cmd("DONE:bye")),
         {{5, false, "has a key name of 256 characters, and the registry takes at most 255: DONE would end",
           "(shorten COMPANY NAME on line 3 or PRODUCT NAME on line 2)"}}},
        {"uninstall key name of 255",
         Script(Cmd("COMPANY NAME:" + c120) + Cmd("PRODUCT NAME:" + std::string(134, 'p')) +
                Cmd("UNINSTALL NAME:uninst.exe") + Cmd("DONE:bye")),
         {}},
        {"a backslash makes two key names",
         Script(Cmd("COMPANY NAME:" + c120) + Cmd("PRODUCT NAME:" + std::string(10, 'p') + "\\" +
                                                   std::string(130, 'p')) +
                Cmd("UNINSTALL NAME:uninst.exe") + Cmd("DONE:bye")),
         {}},
        {"no uninstaller, no key",
         Script(Cmd("COMPANY NAME:" + c120) + Cmd("PRODUCT NAME:" + std::string(150, 'p')) + Cmd("DONE:bye")), {}},
#ifndef _WIN32  // file names that differ only in case are different files here
        {"did you mean", Script(Cmd("FILE LIST:docs\\guide.txt") + Cmd("MESSAGE:SUB\\B.TXT")),
         {{2, false, "FILE LIST name 'docs\\guide.txt': no file /", "/docs/guide.txt; did you mean 'Docs\\Guide.txt'? ("},
          {3, false, "MESSAGE file 'SUB\\B.TXT': no file /", "/SUB/B.TXT; did you mean 'sub\\b.txt'? ("}}},
#endif
    };
    // Runs the cases above; a missing file whose name matches no file in any letter case is then
    // checked on its own.
    ExpectProblems(kCases);
    // Nothing to suggest for a file that is not there in any case.
    CheckResult missing = Check(Script(Cmd("AGREEMENT:nowhere.txt")));
    // The only problem is the missing file itself, and its message must offer no other name.
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_EQ(missing.problems[0].message.find("did you mean"), std::string::npos);
}

// The installer loads the files the script shows (texts, fonts) in one
// piece, up to the archive's whole-entry limit, and writes the payload in
// pieces: the same sizes pass as payload and fail as a text.
TEST_F(CheckTest, RefusesFilesLargerThanTheInstallerLoads) {
    // Two sparse files: one exactly at the archive entry limit and one a byte over it.
    Write("limit.bin", "");
    Write("over.bin", "");
    std::filesystem::resize_file(dir_ + "/limit.bin", FFS_ENTRY_MAXIMUM);  // sparse: no room taken
    // uintmax_t widens the limit before adding 1, so the size cannot wrap.
    std::filesystem::resize_file(dir_ + "/over.bin", uintmax_t{FFS_ENTRY_MAXIMUM} + 1);
    // As payload both files pass, since payload is written in pieces.
    CheckResult payload = Check(Script(Cmd("FILE LIST:limit.bin,over.bin")));
    // As texts, the file at the limit passes and only the one over it fails.
    CheckResult text = Check(Script(Cmd("MESSAGE:limit.bin") + Cmd("AGREEMENT:over.bin")));
    // The large files are removed before any assertion can return early, so they never stay behind
    // in the scratch folder.
    std::remove((dir_ + "/limit.bin").c_str());
    std::remove((dir_ + "/over.bin").c_str());
    EXPECT_TRUE(payload.problems.empty());
    ASSERT_EQ(text.problems.size(), 1u);
    // The whole message is compared, down to the byte counts and the "(127 MiB)" at its end.
    EXPECT_EQ(text.problems[0].message, "AGREEMENT file 'over.bin': " + std::to_string(FFS_ENTRY_MAXIMUM + 1u) +
                                            " bytes; the installer loads it whole, at most " +
                                            std::to_string(FFS_ENTRY_MAXIMUM) + " bytes (127 MiB)");
}

#ifdef FFS_PREVIEW
// Faces and extents, read from real fonts (the sample product's) as the
// preview reads them.
TEST_F(CheckTest, MeasuresTheScreenAsThePreviewDoes) {
    // The sample font is copied into the test folder as open.ttf, so the checker reads it as a
    // packed font.
    std::ifstream font(BRAMBLE_SOURCE_DIR "/examples/OpenSans-Regular.ttf", std::ios::binary);
    Write("open.ttf", std::string(std::istreambuf_iterator<char>(font), {}));
    // place: "x|y|words"
    auto item = [](const std::string& id, const std::string& face, const std::string& place, const std::string& text) {
        // The last '|' splits place: for "0.1|0.1|LEFT" the x and y are "0.1|0.1" and the words
        // are "|LEFT", which gives "STRING:1|face|0|0.05|0.1|0.1|255,255,255|LEFT|t".
        size_t words = place.rfind('|');
        return Cmd("STRING:" + id + "|" + face + "|0|0.05|" + place.substr(0, words) + "|255,255,255" +
                   place.substr(words) + "|" + text);
    };
    // Slot 2 holds a file that is no font, so the face message names it as unreadable.
    const std::string fonts = Cmd("FONT:1|open.ttf") + Cmd("FONT:2|font.ttf");  // font.ttf: no font
    const Case kCases[] = {
        {"faces", Script(fonts + item("1", "open sans", "0.1|0.1|LEFT", "t") +
                         item("2", "OpenSans-Regular", "0.1|0.2|LEFT", "t") + item("3", "Open Sans", "0.1|0.3|LEFT", "")),
         {{5, true, "STRING 2 face 'OpenSans-Regular' is in none of the packed fonts (the packed fonts carry "
                    "'Open Sans'; 'font.ttf' is no font FreeType can read)"}}},
        {"on the screen",
         Script(fonts + item("1", "Open Sans", "0.97|0.97|RIGHT,UP", "Fernhollow Software") +
                item("2", "Open Sans", "0.5|0.5|CENTERX,CENTERY", "Quillwort Notes")),
         {}},
        {"off the screen",
         Script(fonts + item("1", "Open Sans", "0.5|0.1|LEFT", "Write anywhere, even offline, on any device") +
                item("2", "Open Sans", "0.1|0.02|UP", "Setup") + item("3", "Open Sans", "0.01|0.5|CENTERX", "Notes") +
                item("4", "Open Sans", "0.1|0.99|LEFT", "Notes")),
         {{4, true, "STRING 1 'Write anywhere, even offline, on any device' runs off the screen at 800x600 (its "
                    "right end at x "},
          {5, true, "STRING 2 'Setup' runs off the screen at 800x600 (its top at y -"},
          {6, true, "STRING 3 'Notes' runs off the screen at 800x600 (its left end at x -"},
          {7, true, "STRING 4 'Notes' runs off the screen at 800x600 (its bottom at y "}}},
    };
    // Runs the face and extent cases above.
    ExpectProblems(kCases);
    // Both sizes are named.
    CheckResult result = Check(kCases[2].script);
    // The first message of the off-screen case names the right end at 800x600 and again at
    // 1024x768.
    EXPECT_NE(result.problems.at(0).message.find(" of 800), and at 1024x768 (its right end at x "), std::string::npos);
}
#endif

TEST_F(CheckTest, ListsEveryEntryOnceWithItsFile) {
    // The uninstaller must exist for UNINSTALL NAME to list it as an entry.
    Write("uninst.exe", "MZ");
    CheckResult result = Check(Script(Cmd("FONT:1|font.ttf") + Cmd("MESSAGE:a.txt") +
                                      Cmd("FILE LIST:$3sub\\b.txt,font.ttf") + Cmd("UNINSTALL NAME:$3remove.exe")));
    // No errors means the entries are a full list of what gets packed.
    EXPECT_EQ(result.errors, 0);
    std::vector<std::string> names, paths;
    for (const CheckEntry& entry : result.entries) {
        names.push_back(entry.name);
        paths.push_back(entry.path);
    }
    // The script comes first, then the font, the text, the payload and the uninstaller; font.ttf
    // is named by both FONT and FILE LIST but listed once, and the "$3" prefixes are not part of
    // the names.
    EXPECT_EQ(names, (std::vector<std::string>{"install.dat", "font.ttf", "a.txt", "sub\\b.txt", "uninst.exe"}));
    // The entry name keeps its backslash, while the path is the file in the folder, with slashes.
    EXPECT_EQ(paths[3], dir_ + "/sub/b.txt");
    EXPECT_EQ(paths[0], dir_ + "/install.dat");
}

TEST_F(CheckTest, KnowsTheArgumentsOfEveryKeyword) {
    // Each keyword of the command table must have a known argument count, which is zero or more.
    for (const Command& entry : CommandTable) {
        SCOPED_TRACE(entry.keyword);
        EXPECT_GE(CheckArgumentCount(entry.keyword), 0);
    }
    // The lookup ignores letter case: "string" finds STRING and its 9 arguments.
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
    // An error prints as name:line:, while a problem of the whole script prints with no line
    // number and is marked as a warning.
    EXPECT_EQ(ReadText(path),
              "install.dat:1: FONT ID 0 is below 1 (the installer stops)\n"
              "install.dat: warning: no BREAK: the whole script runs before the installer's window is shown\n");
}

}  // namespace
