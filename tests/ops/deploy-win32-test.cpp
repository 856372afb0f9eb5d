// Tests of what deployment tools read, under Wine: the JSON text of the
// reports (escapes, layout), its write through a temporary file, and the
// -log=, -report= and -help switches.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bramble-core.h"
#include "deploy.h"

namespace {

class DeployTest : public testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        JsonFree(&json_);
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
    }
    // Text: a document never written to has null data, so it reads as an empty string; length, not
    // a terminator, bounds the copy.
    std::string Text() const { return json_.data ? std::string(json_.data, json_.length) : std::string(); }
    JsonText json_ = {};
};

// GetTempPathA's result ends in a backslash, so the folder name is appended without one.
std::string Scratch() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "bramble-deploy-test";
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // "<missing>" rather than an empty string lets an expectation tell a file that could not be
    // opened from an empty one.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// Everything below folder, then folder itself.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    // Recursion clears files and subfolders first because RemoveDirectoryA removes only an empty
    // folder; when the folder does not exist, the search fails and only the RemoveDirectoryA call
    // runs.
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Without skipping the self and parent entries the recursion would climb back into the
            // same folder forever.
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

int CountFiles(const std::string& folder) {
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        // Only entries that are not folders are counted, so ".", ".." and subfolders never add to
        // the count; a folder that cannot be searched counts 0.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

TEST_F(DeployTest, StringsAreEscapedToPlainAscii) {
    struct Case {
        const char* text;
        const char* json;
    };
    const Case kCases[] = {
        {"plain text", "\"plain text\""},
        {"C:\\Program Files\\\"x\"", "\"C:\\\\Program Files\\\\\\\"x\\\"\""},
        {"tab\tline\r\nend\x01\x7f", "\"tab\\u0009line\\u000d\\u000aend\\u0001\\u007f\""},
        {"", "\"\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Freeing between cases makes each string start a new document instead of being appended
        // to the previous one.
        JsonFree(&json_);
        JsonString(&json_, c.text);
        EXPECT_EQ(Text(), c.json);
    }
}

TEST_F(DeployTest, CharactersOfTheCodePageComeBackFromTheirEscapes) {
    // Every single byte beyond ASCII: the document stays ASCII, and its \u
    // escapes turned back into the code page give the text again.
    std::string text;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (!IsDBCSLeadByte(static_cast<BYTE>(byte))) text += static_cast<char>(byte);
    JsonString(&json_, text.c_str());
    std::string out = Text();
    std::wstring wide;
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(out[i]), 0x80) << "at " << i;
        ASSERT_EQ(out.substr(i, 2), "\\u") << "at " << i;
        wide += static_cast<wchar_t>(std::stoul(out.substr(i + 2, 4), nullptr, 16));
        i += 5;
    }
    char back[512] = {};
    // One byte of back is kept free for the terminator; a length of 0 means the conversion failed.
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), back, sizeof back - 1,
                                     nullptr, nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(back, length), text);
}

// Members of the top object go one to a line with two spaces of indent, objects inside an array
// are written on one line as "{ key: value }", and an empty array stays "[]". JsonSeconds takes
// milliseconds, so 12045 is written as 12.045. JsonUnsigned 4294967295 keeps its full value, and
// JsonBool 0 is false.
TEST_F(DeployTest, DocumentsReadOneValueToALineDownToTheSecondLevel) {
    JsonOpen(&json_, '{');
    JsonKey(&json_, "outcome");
    JsonString(&json_, "failed");
    JsonKey(&json_, "exit_code");
    JsonNumber(&json_, -3);
    JsonKey(&json_, "seconds");
    JsonSeconds(&json_, 12045);
    JsonKey(&json_, "files");
    JsonOpen(&json_, '[');
    JsonOpen(&json_, '{');
    JsonKey(&json_, "path");
    JsonString(&json_, "a");
    JsonKey(&json_, "size");
    JsonUnsigned(&json_, 4294967295u);
    JsonClose(&json_, '}');
    JsonOpen(&json_, '{');
    JsonKey(&json_, "size");
    JsonUnsigned(&json_, 0);
    JsonClose(&json_, '}');
    JsonClose(&json_, ']');
    JsonKey(&json_, "shortcuts");
    JsonOpen(&json_, '[');
    JsonClose(&json_, ']');
    JsonKey(&json_, "restart_needed");
    JsonBool(&json_, 0);
    JsonClose(&json_, '}');
    EXPECT_EQ(Text(),
              "{\n"
              "  \"outcome\": \"failed\",\n"
              "  \"exit_code\": -3,\n"
              "  \"seconds\": 12.045,\n"
              "  \"files\": [\n"
              "    { \"path\": \"a\", \"size\": 4294967295 },\n"
              "    { \"size\": 0 }\n"
              "  ],\n"
              "  \"shortcuts\": [],\n"
              "  \"restart_needed\": false\n"
              "}");
}

TEST_F(DeployTest, AReportIsRenamedIntoPlaceWholeAndMakesItsFolders) {
    std::string root = Scratch();
    // Anything left from an earlier run is removed first, so the folder count below sees only this
    // test's files.
    RemoveTree(root);
    std::string folder = root + "\\two\\levels";
    std::string path = folder + "\\report.json";
    JsonOpen(&json_, '{');
    JsonKey(&json_, "first");
    JsonBool(&json_, 1);
    JsonClose(&json_, '}');
    // JsonWriteFile returns 1 after creating both missing folder levels; the file gets CRLF after
    // the text.
    ASSERT_EQ(JsonWriteFile(&json_, path.c_str()), 1);
    EXPECT_EQ(ReadAll(path), "{\n  \"first\": true\n}\r\n");

    // A second report replaces the first; no temporary file stays beside it.
    JsonFree(&json_);
    JsonOpen(&json_, '[');
    JsonClose(&json_, ']');
    ASSERT_EQ(JsonWriteFile(&json_, path.c_str()), 1);
    EXPECT_EQ(ReadAll(path), "[]\r\n");
    // A count of one shows the temporary file was renamed onto the report, not left beside it.
    EXPECT_EQ(CountFiles(folder), 1);

    // A report that cannot take the place of what is there (a folder) fails,
    // and leaves nothing of its own.
    std::string blocked = folder + "\\blocked.json";
    // A folder at the target name blocks the rename, so the write returns 0. The count is still 1
    // because the folder itself is not counted and the temporary file is gone.
    CreateDirectoryA(blocked.c_str(), nullptr);
    EXPECT_EQ(JsonWriteFile(&json_, blocked.c_str()), 0);
    EXPECT_EQ(CountFiles(folder), 1);
    RemoveTree(root);
}

// Relative -log= and -report= values are resolved against the current folder, and quotes around a
// whole switch allow spaces. Switch names match in any letter case, while /? and -help set help.
// Longer names that share a prefix are ignored. An empty value or one past MAX_PATH gives result 0
// and an empty path, yet reading still goes on to later switches, as the "-log= -report=r.json"
// row shows.
TEST_F(DeployTest, SwitchesNameTheirFilesAsFullPaths) {
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    std::string here = current;
    // GetCurrentDirectoryA ends its result in a backslash only at a drive root, so one is added
    // before building the expected paths.
    if (here.back() != '\\') here += '\\';
    std::string long_name(300, 'n');
    struct Case {
        std::string tail;
        int result;
        int help;
        std::string log;
        std::string report;
    };
    const Case kCases[] = {
        {"-silent -log=setup.log", 1, 0, here + "setup.log", ""},
        {"\"-report=C:\\A Folder\\r.json\" -LOG=\"C:\\Logs Here\\x.log\"", 1, 0, "C:\\Logs Here\\x.log",
         "C:\\A Folder\\r.json"},
        {"-silent /?", 1, 1, "", ""},
        {"-Help", 1, 1, "", ""},
        {"-helpless -logs=x -dir=C:\\x", 1, 0, "", ""},
        {"-log= -report=r.json", 0, 0, "", here + "r.json"},
        {"-report=C:\\" + long_name, 0, 0, "", ""},
        {"\"-log=C:\\" + long_name + long_name + "\"", 0, 0, "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tail.substr(0, 60));
        // switches is left uninitialized, so every field compared below must be set by
        // DeploySwitchesRead, even when it returns 0.
        DeploySwitches switches;
        EXPECT_EQ(DeploySwitchesRead(c.tail.c_str(), &switches), c.result);
        EXPECT_EQ(switches.help, c.help);
        EXPECT_EQ(std::string(switches.log), c.log);
        EXPECT_EQ(std::string(switches.report), c.report);
    }
}

}  // namespace
