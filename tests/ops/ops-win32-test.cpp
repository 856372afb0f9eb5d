// Tests of the installation commands' Win32 side, run under Wine without a
// main window: files and folders (a plain file in the way, a full device),
// INSTALL from plain files with its brand stamp and uninstaller record, the
// registry records of INSTALL and DONE, program groups and links read back
// through the shell, programs started through the shell, and components
// registered through their entry points; and a text dialog the system cannot
// show.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "journal-win32.h"
#include "keywords.h"
#include "dialogs-win32.h"
#include "dialogs.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "payload-win32.h"
#include "programs-win32.h"
#include "registration.h"
#include "script-test-support.h"
#include "script.h"
#include "setup-report.h"
#include "shortcuts.h"
#include "winhelpr.h"

namespace {

#define M "\x16"

constexpr const char* kTestKey = "Software\\BrambleTest";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrambleTest Ops Product";

// A path of the Linux build as Wine sees it.
std::string WinePath(const char* unix_path) {
    std::string path = std::string("Z:") + unix_path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A fixture program of the build copied into the scratch folder, so that its
// path stays within the installer's limits however deep the checkout lies.
std::string Fixture(const char* unix_path) {
    const std::string source = WinePath(unix_path);
    const std::string copy = ScratchDir() + source.substr(source.rfind('\\') + 1);
    EXPECT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE)) << source << " (" << GetLastError() << ")";
    return copy;
}

std::string ReadBytes(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& path) {
    std::string from = path + '\0';  // double-terminated
    SHFILEOPSTRUCTA operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&operation);
}

std::string RegistryText(HKEY root, const char* key, const char* name) {
    char text[512] = "";
    DWORD size = sizeof text;
    if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return "<missing>";
    return text;
}

// The brand text set for its lifetime, as the branding tool would.
class BrandText {
public:
    explicit BrandText(const char* text) {
        std::memcpy(saved_, BrandField, BRAND_FIELD_SIZE);
        std::memset(BrandField, 0, BRAND_FIELD_SIZE);
        std::strncpy(BrandField, text, BRAND_FIELD_SIZE - 1);
    }
    ~BrandText() { std::memcpy(BrandField, saved_, BRAND_FIELD_SIZE); }

private:
    char saved_[BRAND_FIELD_SIZE];
};

class OpsTest : public testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        CommandsInit();
        root_ = ScratchDir() + "ops\\";
        RemoveTree(ScratchDir() + "ops");
        CreateDirectoryA(root_.c_str(), nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
    }
    void TearDown() override {
        ScriptFree(&script_);
        PayloadRemove();
        SetupReportFree();
        JournalCommit();
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
        SetCurrentDirectoryA(ScratchDir().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
    }
    Script* Load(const std::string& text) {
        ScriptFree(&script_);
        ScriptFromText(&script_, text.data(), static_cast<int>(text.size()));
        return script_;
    }
    std::string root_;
    Script* script_ = nullptr;
};

// ---- Files and folders --------------------------------------------------------

TEST_F(OpsTest, FileWriteMakesMissingFoldersAndOverwrites) {
    std::string path = root_ + "a\\b\\c.bin";
    std::string bytes("one\0two\r\n", 9);
    EXPECT_EQ(FileWrite(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(FileWrite(path.c_str(), "x", 1), 1);
    EXPECT_EQ(ReadBytes(path), "x");
    EXPECT_EQ(FileWrite(path.c_str(), "", 0), 1);
    EXPECT_EQ(ReadBytes(path), "");

    EXPECT_EQ(DirectoryCreate((root_ + "d\\e\\f\\").c_str()), 1);
    EXPECT_TRUE(IsFolder(root_ + "d\\e\\f"));
    EXPECT_EQ(DirectoryCreate((root_ + "d\\e").c_str()), 1);  // already there
}

TEST_F(OpsTest, APlainFileWhereAFolderMustGoFailsWithTheLogLine) {
    WriteBytes(root_ + "block", "in the way");
    LogCapture log;
    std::string path = root_ + "block\\x.txt";
    EXPECT_EQ(FileWrite(path.c_str(), "data", 4), 0);
    EXPECT_EQ(log.Text(), "Unable to create file '" + path + "'\n");
    EXPECT_EQ(ReadBytes(root_ + "block"), "in the way");
}

// The test command puts BRAMBLE_FULL_FILE on a full disk: a tiny tmpfs, or
// a link to /dev/full (a device that refuses writes and cannot be removed).
TEST_F(OpsTest, AFullDiskLeavesNoPartFileAndSaysSo) {
    const char* full = std::getenv("BRAMBLE_FULL_FILE");
    const char* kind = std::getenv("BRAMBLE_FULL_KIND");
    if (!full || !*full || !kind) GTEST_SKIP() << "BRAMBLE_FULL_FILE is not set";
    std::string bytes(256 * 1024, 'f');
    LogCapture log;
    EXPECT_EQ(FileWrite(full, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    std::string expected = std::string("Unable to write to file '") + full + "'\n";
    EXPECT_EQ(log.Text().substr(0, expected.size()), expected);
    if (std::string(kind) == "tmpfs") {
        EXPECT_FALSE(Exists(full)) << "a partly written file was left behind";
        EXPECT_EQ(log.Text(), expected);
    }
}

// ---- INSTALL --------------------------------------------------------------------

// A product made of plain files: without an archive the reader takes the
// files of the current folder.
class InstallTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        source_ = root_ + "source\\";
        dest_ = root_ + "dest\\";
        CreateDirectoryA(source_.c_str(), nullptr);
        CreateDirectoryA((source_ + "docs").c_str(), nullptr);
        WriteBytes(source_ + "a.txt", "first file\r\n");
        WriteBytes(source_ + "docs\\b.bin", std::string("\0\1\2\xff", 4) + std::string(5000, 'b'));
        WriteBytes(source_ + "brand.txt", "Licence: [BRND42]" + std::string(80, ' ') + "|again [BRND42]|");
        WriteBytes(source_ + "plain.txt", "keeps [BRND42]");
        WriteBytes(source_ + "uninst.exe", "MZ placeholder [BRND42]" + std::string(90, '.'));
        SetCurrentDirectoryA(source_.c_str());
    }
    Script* LoadInstall(const std::string& text) {
        Load(text);
        std::strcpy(script_->install_path, dest_.c_str());
        return script_;
    }
    std::string source_, dest_;
};

TEST_F(InstallTest, WritesEveryFileStampsTheListedOnesAndTheUninstallerRecord) {
    BrandText brand("Licensed to Example Ltd.");
    BoxRecorder boxes(SHELL_ANSWER_OK);
    LogCapture log;
    const std::string text = M "REGISTRY PATH:Software\\BrambleTest\\Ops\r\n"
                             M "FILE LIST:a.txt,docs\\b.bin,brand.txt,plain.txt\r\n"
                             M "BRAND LIST:brand.txt\r\n"
                             M "UNINSTALL NAME:bin\\uninst.exe\r\n"
                             M "INSTALL:\r\n";
    LoadInstall(text);
    ASSERT_EQ(ScriptRun(script_, nullptr), 1) << log.Text();
    EXPECT_TRUE(boxes.Boxes().empty());

    for (const char* name : {"a.txt", "docs\\b.bin", "plain.txt"})
        EXPECT_EQ(ReadBytes(dest_ + name), ReadBytes(source_ + name)) << name;
    std::string stamped = ReadBytes(dest_ + "brand.txt");
    std::string expected = ReadBytes(source_ + "brand.txt");
    expected.replace(9, 25, std::string("Licensed to Example Ltd.") + '\0');
    EXPECT_EQ(stamped, expected) << "the first marker only, with its zero byte";

    // The uninstaller is stamped too (BRAND LIST succeeded), then its record.
    std::string program = ReadBytes(source_ + "uninst.exe");
    program.replace(15, 25, std::string("Licensed to Example Ltd.") + '\0');
    std::string file = ReadBytes(dest_ + "bin\\uninst.exe");
    EXPECT_EQ(file.substr(0, program.size()), program);
    EXPECT_EQ(file.substr(program.size(), 4), "FFS?");
    uint32_t offset = 0;
    std::memcpy(&offset, file.data() + file.size() - 4, 4);
    EXPECT_EQ(offset, program.size());
    // The record gives back the script and lists every file with its CRC-32,
    // after the folders that hold it.
    Script* copy = nullptr;
    InstallRecord list = {};
    ASSERT_EQ(UninstallRecordParse(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()),
                                   &copy, &list), 1);
    EXPECT_EQ(std::string(copy->data, copy->size), text);
    EXPECT_STREQ(list.install_path, dest_.c_str());
    std::vector<std::string> paths;
    for (int i = 0; i < list.count; ++i) {
        const RecordEntry& entry = list.entries[i];
        paths.push_back(entry.path);
        EXPECT_EQ(entry.flags, 0) << entry.path;
        if (entry.kind != RECORD_FILE) continue;
        std::string bytes = ReadBytes(entry.path);
        EXPECT_EQ(entry.size, bytes.size()) << entry.path;
        EXPECT_EQ(entry.crc, Crc32(bytes.data(), static_cast<int>(bytes.size()))) << entry.path;
    }
    std::string folder = dest_.substr(0, dest_.size() - 1);
    EXPECT_EQ(paths, (std::vector<std::string>{folder, dest_ + "a.txt", dest_ + "docs", dest_ + "docs\\b.bin",
                                               dest_ + "brand.txt", dest_ + "plain.txt", dest_ + "bin"}));
    ScriptFree(&copy);
    RecordFree(&list);

    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, "Software\\BrambleTest\\Ops", "Install Path"), dest_);
    EXPECT_NE(log.Text().find("docs\\b.bin to " + dest_ + "docs\\b.bin\n"), std::string::npos) << log.Text();
}

TEST_F(InstallTest, AFolderThatCannotBeMadeFailsAndTheRetryRewrites) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    CreateDirectoryA(dest_.c_str(), nullptr);
    WriteBytes(dest_ + "docs", "a plain file where the folder must go");
    LoadInstall(M "FILE LIST:a.txt,docs\\b.bin\r\n" M "INSTALL:\r\n");
    {
        LogCapture log;
        EXPECT_EQ(ScriptRun(script_, nullptr), 0);
        EXPECT_NE(log.Text().find("Unable to create file '" + dest_ + "docs\\b.bin'\n"), std::string::npos);
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Unable to create file '" + dest_ + "docs\\b.bin'");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Installation Problem...");

    // What No at the abort question does: the same command again.
    DeleteFileA((dest_ + "docs").c_str());
    WriteBytes(dest_ + "a.txt", "stale");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(ReadBytes(dest_ + "a.txt"), "first file\r\n");
    EXPECT_EQ(ReadBytes(dest_ + "docs\\b.bin"), ReadBytes(source_ + "docs\\b.bin"));
}

// The files after a failed one are decoded ahead of the writer already: a
// failure in the middle stops the decoder where it is (nothing after the
// failed file is written), and the retry starts it afresh from the first.
TEST_F(InstallTest, AFailureWhileTheNextFilesAreDecodedAheadStopsThereAndTheRetryWritesAll) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    constexpr int kFiles = 30, kBlocked = 14;
    std::string list;
    auto name = [](int i) { return "many" + std::to_string(i) + ".txt"; };
    for (int i = 0; i < kFiles; ++i) {
        WriteBytes(source_ + name(i), std::string(100 + 37 * i, static_cast<char>('a' + i % 26)));
        list += (i ? "," : "") + name(i);
    }
    CreateDirectoryA(dest_.c_str(), nullptr);
    CreateDirectoryA((dest_ + name(kBlocked)).c_str(), nullptr);  // a folder where the file must go
    LoadInstall(M "FILE LIST:" + list + "\r\n" M "INSTALL:\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    for (int i = 0; i < kFiles; ++i) {
        if (i == kBlocked) continue;
        EXPECT_EQ(Exists(dest_ + name(i)), i < kBlocked) << i;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);

    RemoveDirectoryA((dest_ + name(kBlocked)).c_str());
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadBytes(dest_ + name(i)), ReadBytes(source_ + name(i))) << i;
}

// Over an installation, a file that holds the entry's bytes already stays
// the same file (its time tells); one that differs, or that is read-only,
// is written afresh.
TEST_F(InstallTest, AFileThatHoldsTheSameBytesStaysAsItIsAndTheOthersAreWrittenAfresh) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    CreateDirectoryA(dest_.c_str(), nullptr);
    CreateDirectoryA((dest_ + "docs").c_str(), nullptr);
    std::string changed = ReadBytes(source_ + "docs\\b.bin");
    changed.back() = 'c';
    WriteBytes(dest_ + "a.txt", ReadBytes(source_ + "a.txt"));
    WriteBytes(dest_ + "docs\\b.bin", changed);
    WriteBytes(dest_ + "plain.txt", ReadBytes(source_ + "plain.txt"));
    SetFileAttributesA((dest_ + "plain.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const FILETIME old_time = {0x12345678, 0x01c00000};  // in 1997
    auto write_time = [](const std::string& path) {
        FILETIME time = {};
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        GetFileTime(file, nullptr, nullptr, &time);
        CloseHandle(file);
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    for (const char* name : {"a.txt", "docs\\b.bin", "plain.txt"}) {
        HANDLE file = CreateFileA((dest_ + name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old_time)) << name;
        CloseHandle(file);
    }
    const uint64_t old = (static_cast<uint64_t>(old_time.dwHighDateTime) << 32) | old_time.dwLowDateTime;

    LoadInstall(M "FILE LIST:a.txt,docs\\b.bin,plain.txt\r\n" M "INSTALL:\r\n");
    LogCapture log;
    ASSERT_EQ(ScriptRun(script_, nullptr), 1) << log.Text();
    EXPECT_EQ(write_time(dest_ + "a.txt"), old) << "the unchanged file was written again";
    EXPECT_NE(write_time(dest_ + "docs\\b.bin"), old);
    EXPECT_NE(write_time(dest_ + "plain.txt"), old);
    EXPECT_EQ(GetFileAttributesA((dest_ + "plain.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    for (const char* name : {"a.txt", "docs\\b.bin", "plain.txt"})
        EXPECT_EQ(ReadBytes(dest_ + name), ReadBytes(source_ + name)) << name;
    EXPECT_NE(log.Text().find("a.txt to " + dest_ + "a.txt\n"), std::string::npos) << log.Text();
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The uninstaller's list as INSTALL leaves it in dest_ + "uninst.exe".
struct Listed {
    std::vector<std::string> paths;
    std::vector<int> existed;
};
Listed ListOf(const std::string& uninstaller) {
    std::string file = ReadBytes(uninstaller);
    Script* copy = nullptr;
    InstallRecord list = {};
    Listed out;
    if (UninstallRecordParse(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()), &copy,
                             &list)) {
        for (int i = 0; i < list.count; ++i) {
            out.paths.push_back(list.entries[i].path);
            out.existed.push_back(list.entries[i].flags & RECORD_EXISTED);
        }
        ScriptFree(&copy);
        RecordFree(&list);
    }
    return out;
}

TEST_F(InstallTest, AFileThatWasThereBeforeIsListedAsSuchAndAnUpgradeKeepsTheEarlierList) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    CreateDirectoryA(dest_.c_str(), nullptr);
    WriteBytes(dest_ + "a.txt", "the user's own");
    const std::string product = M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget\r\n" M "UNINSTALL NAME:uninst.exe\r\n";
    LoadInstall(product + M "FILE LIST:a.txt,docs\\b.bin\r\n" M "INSTALL:\r\n");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    Listed first = ListOf(dest_ + "uninst.exe");
    EXPECT_EQ(first.paths, (std::vector<std::string>{dest_ + "a.txt", dest_ + "docs", dest_ + "docs\\b.bin"}));
    EXPECT_EQ(first.existed, (std::vector<int>{1, 0, 0}));

    // Version 2 ships plain.txt instead of docs\b.bin: what version 1 made
    // stays on the list, and its files still count as made by the product.
    LoadInstall(product + M "FILE LIST:a.txt,plain.txt\r\n" M "INSTALL:\r\n");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    Listed second = ListOf(dest_ + "uninst.exe");
    EXPECT_EQ(second.paths,
              (std::vector<std::string>{dest_ + "a.txt", dest_ + "docs", dest_ + "docs\\b.bin", dest_ + "plain.txt"}));
    EXPECT_EQ(second.existed, (std::vector<int>{1, 0, 0, 0}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Refused before anything is written: no file, no folder, no Install Path.
TEST_F(InstallTest, ANameOutsideTheFolderOrAnotherProductsUninstallerStopsItBeforeAnyWrite) {
    const std::string other = "MZ other";
    InstallRecord other_list = {};
    std::strcpy(other_list.company, "Other Co");
    std::strcpy(other_list.product, "Other Tool");
    std::strcpy(other_list.install_path, dest_.c_str());
    const std::string other_script = M "PRODUCT NAME:Other Tool\r\n";
    std::string other_file(other.size() + UninstallerRecordSize(static_cast<int>(other_script.size()), &other_list), '\0');
    std::memcpy(other_file.data(), other.data(), other.size());
    UninstallerRecordFill(reinterpret_cast<uint8_t*>(other_file.data()), static_cast<uint32_t>(other.size()),
                          other_script.data(), static_cast<int>(other_script.size()), &other_list);
    struct Case {
        const char* name;
        std::string list;
        std::string existing_uninstaller;  // bytes at dest_ + "uninst.exe" before the run
        std::string box;
        std::string line;
    };
    const Case kCases[] = {
        {"a step up", "a.txt,..\\..\\sub\\x.txt", "",
         "The file list names '..\\..\\sub\\x.txt', which lies outside the installation folder.",
         "Name outside the destination: '..\\..\\sub\\x.txt'\n"},
        {"a drive", "a.txt,$9C:\\x.txt", "", "The file list names '$9C:\\x.txt', which lies outside the installation folder.",
         "Name outside the destination: '$9C:\\x.txt'\n"},
        {"another product's uninstaller", "a.txt", other_file,
         "'" + dest_ + "uninst.exe' is the uninstaller of Other Co Other Tool. Installing here would replace it: "
         "please choose another folder.",
         "Uninstaller '" + dest_ + "uninst.exe' belongs to Other Co Other Tool\n"},
        {"a program without a record", "a.txt", "MZ someone else's uninstaller",
         "'" + dest_ + "uninst.exe' is the uninstaller of another program. Installing here would replace it: "
         "please choose another folder.",
         "Uninstaller '" + dest_ + "uninst.exe' belongs to another program\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RemoveTree(root_ + "dest");
        if (!c.existing_uninstaller.empty()) {
            CreateDirectoryA(dest_.c_str(), nullptr);
            WriteBytes(dest_ + "uninst.exe", c.existing_uninstaller);
        }
        BoxRecorder boxes(SHELL_ANSWER_OK);
        LogCapture log;
        LoadInstall(M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget\r\n" M "REGISTRY PATH:Software\\BrambleTest\\Ops\r\n"
                    M "FILE LIST:" + c.list + "\r\n" M "UNINSTALL NAME:uninst.exe\r\n" M "INSTALL:\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        EXPECT_FALSE(Exists(dest_ + "a.txt"));
        EXPECT_EQ(Exists(dest_), !c.existing_uninstaller.empty());
        if (!c.existing_uninstaller.empty()) {
            EXPECT_EQ(ReadBytes(dest_ + "uninst.exe"), c.existing_uninstaller);
        }
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, "Software\\BrambleTest\\Ops", "Install Path"), "<missing>");
    }
    RecordFree(&other_list);
}

TEST_F(InstallTest, MissingEntriesAndNamesPastTheLimitFailWithTheirReason) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    const struct {
        std::string list;
        std::string line;
    } kCases[] = {
        {"a.txt,missing.txt", "Unable to get size for 'missing.txt'\n"},
        {"a.txt, docs\\b.bin", "Unable to get size for ' docs\\b.bin'\n"},  // the blank belongs to the name
        {std::string(150, 'n'), "Name too long in the file list: '" + std::string(143, 'n') + "...'\n"},
        {std::string(130, 'n'), "Path too long ("},  // fits the list, not below the install path
    };
    for (const auto& c : kCases) {
        LogCapture log;
        LoadInstall(M "FILE LIST:" + c.list + "\r\n" M "INSTALL:\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 0) << c.list;
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    // Without an uninstaller entry the uninstaller cannot be written.
    DeleteFileA((source_ + "uninst.exe").c_str());
    LogCapture log;
    LoadInstall(M "FILE LIST:a.txt\r\n" M "UNINSTALL NAME:uninst.exe\r\n" M "INSTALL:\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 0);
    EXPECT_NE(log.Text().find("Unable to get size for uninstaller\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Unable to get size for 'uninst.exe'\n"), std::string::npos);
}

// The positions INSTALL gives the progress bar, seen by a subclass of it.
struct ProgressSpy {
    std::vector<int> positions;
    WNDPROC original = nullptr;
};
ProgressSpy progress_spy;
LRESULT CALLBACK ProgressSpyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == PBM_SETPOS) progress_spy.positions.push_back(static_cast<int>(wparam));
    return CallWindowProcA(progress_spy.original, window, message, wparam, lparam);
}

TEST_F(InstallTest, TheBarMovesWithTheBytesWrittenNotAtAllWithoutASizeAndACloseStaysQueued) {
    WriteBytes(source_ + "four.bin", std::string(4096, '4'));
    WriteBytes(source_ + "eight.bin", std::string(8192, '8'));
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(ProgressCreate(GetModuleHandleA(nullptr), owner), 1);
    HWND bar = GetDlgItem(FindWindowExA(nullptr, nullptr, "#32770", "Please wait..."), 1012);
    ASSERT_NE(bar, nullptr);
    progress_spy = {};
    progress_spy.original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressSpyProc)));

    // 12 KiB in all, in tenths of a percent: the bar starts at 0 and ends
    // full, moving forward only, never set twice to the same place (it is
    // set at most every few milliseconds, so how many places it shows
    // between depends on the machine's pace: 333 at most).
    PostMessageA(owner, WM_CLOSE, 0, 0);
    LoadInstall(M "INSTALL SIZE:12\r\n" M "FILE LIST:four.bin,eight.bin\r\n" M "INSTALL:\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    // Its owner is smaller than it: the window is centred on the desktop,
    // not half off the screen around the owner's corner.
    RECT shown = {};
    GetWindowRect(GetParent(bar), &shown);
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
    const std::vector<int>& seen = progress_spy.positions;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1000);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_LT(seen[i - 1], seen[i]);
        EXPECT_TRUE(seen[i] == 333 || seen[i] == 1000) << seen[i];
    }
    MSG queued;
    EXPECT_TRUE(PeekMessageA(&queued, owner, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) << "the close request was taken";

    progress_spy.positions.clear();
    LoadInstall(M "INSTALL SIZE:0\r\n" M "FILE LIST:four.bin,eight.bin\r\n" M "INSTALL:\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_TRUE(progress_spy.positions.empty());
    ProgressDestroy();
    DestroyWindow(owner);
}

// ---- INSTALL from an archive: entries of many pieces ----------------------------

// INSTALL decodes and writes an entry this many bytes at a time (payload.cpp);
// the cases below place a marker on, and find damage past, its boundaries.
constexpr size_t kPiece = 256 * 1024;

// size bytes: stretches of words (which both methods shorten with matches)
// between stretches of random bytes (which they keep as literals or store).
std::string LargePayload(size_t size) {
    std::mt19937 random(18);
    const std::string words[] = {"payload ", "piece ", "window ", "brand ", "\r\n", "folder "};
    std::string bytes;
    while (bytes.size() < size) {
        for (int i = 0; i < 2000; ++i) bytes += words[random() % 6];
        for (int i = 0; i < 6000; ++i) bytes += static_cast<char>(random());
    }
    bytes.resize(size);
    return bytes;
}

// A product packed into an archive (as the installer reads it from its own
// file) instead of plain files.
class ArchiveInstallTest : public InstallTest {
protected:
    void TearDown() override {
        FfsRemove();
        InstallTest::TearDown();
    }
    // Packs the entries with method into the scratch folder and opens the archive.
    void OpenArchive(const std::vector<PackInput>& inputs, PackMethod method) {
        PackOptions options;
        options.method = method;
        std::vector<uint8_t> out;
        std::vector<PackedEntry> entries;
        std::string error;
        ASSERT_EQ(PackArchive(inputs, options, &out, &entries, &error), 1) << error;
        const std::string path = root_ + "archive.bin";
        WriteBytes(path, std::string(out.begin(), out.end()));
        ASSERT_EQ(FfsInit(path.c_str()), 1) << FfsLastReason();
    }
    static PackInput Input(const char* name, const std::string& bytes) {
        return {name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    }
};

// An entry of ten pieces and a part, listed for the brand, installs byte for
// byte with each method: its first marker, which straddles the first piece
// boundary, stamped whole; a later one across another boundary left alone;
// and the uninstaller's record holding the CRC-32 of the bytes on disk.
TEST_F(ArchiveInstallTest, AnEntryOfManyPiecesInstallsByteForByteWithTheMarkerAcrossABoundary) {
    BrandText brand("Licensed to Example Ltd.");
    std::string big = LargePayload(10 * kPiece + 12345);
    big.replace(kPiece - 3, 8, "[BRND42]");      // 3 bytes in the first piece, 5 in the second
    big.replace(6 * kPiece - 5, 8, "[BRND42]");  // not the first: stays
    std::string expected = big;
    expected.replace(kPiece - 3, 25, std::string("Licensed to Example Ltd.") + '\0');
    struct Case {
        const char* what;
        PackMethod method;
    };
    const Case kCases[] = {{"stored", PACK_STORED}, {"method 1", PACK_METHOD_1}, {"method 2", PACK_METHOD_2}};
    BoxRecorder boxes(SHELL_ANSWER_OK);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FfsRemove();
        PayloadRemove();
        RemoveTree(root_ + "dest");
        OpenArchive({Input("a.txt", "first file\r\n"), Input("big.bin", big)}, c.method);
        LogCapture log;
        LoadInstall(M "FILE LIST:a.txt,big.bin\r\n" M "BRAND LIST:big.bin\r\n" M "INSTALL:\r\n");
        ASSERT_EQ(ScriptRun(script_, nullptr), 1) << log.Text();
        const std::string installed = ReadBytes(dest_ + "big.bin");
        ASSERT_EQ(installed.size(), expected.size());
        EXPECT_TRUE(installed == expected) << "first difference at byte "
            << std::mismatch(installed.begin(), installed.end(), expected.begin()).first - installed.begin();
        EXPECT_EQ(ReadBytes(dest_ + "a.txt"), "first file\r\n");

        uint32_t uninstaller_size = 0;
        const InstallRecord* record = PayloadWritten(&uninstaller_size);
        ASSERT_EQ(record->count, 3);  // the folder, a.txt and big.bin
        EXPECT_EQ(std::string(record->entries[2].path), dest_ + "big.bin");
        EXPECT_EQ(record->entries[2].size, expected.size());
        EXPECT_EQ(record->entries[2].crc, Crc32(expected.data(), static_cast<int>(expected.size())));
    }
}

// A stream found damaged part way through a large entry (cut at two thirds,
// its header still claiming every byte) fails INSTALL after pieces of it were
// written: the partly written file is removed, the log names the entry after
// the decoder's reason, the files before it stay installed and on the
// uninstaller's list, and nothing after it is written.
TEST_F(ArchiveInstallTest, ADamagedStreamInTheMiddleOfALargeEntryRemovesThePartlyWrittenFile) {
    const std::string big = LargePayload(8 * kPiece);
    const PackMethod kMethods[] = {PACK_METHOD_1, PACK_METHOD_2};
    for (PackMethod method : kMethods) {
        SCOPED_TRACE(method == PACK_METHOD_1 ? "method 1" : "method 2");
        FfsRemove();
        PayloadRemove();
        RemoveTree(root_ + "dest");
        std::vector<uint8_t> stream;
        ASSERT_EQ(PackEncode(method, std::vector<uint8_t>(big.begin(), big.end()), &stream), 1);
        stream.resize(stream.size() * 2 / 3);
        // Stored as it is under a disguised tag (the packer would not store a
        // stream), then given its tag back in the archive.
        const uint8_t tag = stream[0];
        stream[0] = 'X';
        PackOptions options;
        options.method = PACK_STORED;
        std::vector<uint8_t> out;
        std::vector<PackedEntry> entries;
        std::string error;
        ASSERT_EQ(PackArchive({Input("a.txt", "first file\r\n"), {"big.bin", stream}, Input("after.txt", "after")},
                              options, &out, &entries, &error), 1) << error;
        size_t data = 0;  // where big.bin's stored bytes begin: the records follow the directory in its order
        for (const PackedEntry& entry : entries) {
            if (entry.name == "big.bin") break;
            data += FFS_RECORD_SIZE + entry.stored_size;
        }
        data += FFS_HEADER_SIZE + entries.size() * FFS_ENTRY_SIZE + FFS_RECORD_SIZE;
        ASSERT_EQ(out[data], 'X');
        out[data] = tag;
        WriteBytes(root_ + "archive.bin", std::string(out.begin(), out.end()));
        ASSERT_EQ(FfsInit((root_ + "archive.bin").c_str()), 1);

        // The damage lies several pieces in.
        uint32_t size = 0, got = 0;
        size_t good = 0;
        ASSERT_EQ(FfsOpenEntry("big.bin", &size), 1);
        std::vector<uint8_t> piece(kPiece);
        while (FfsReadEntry(piece.data(), kPiece, &got) && got > 0) good += got;
        ASSERT_GE(good, 3 * kPiece);
        ASSERT_LT(good, big.size());

        BoxRecorder boxes(SHELL_ANSWER_OK);
        LogCapture log;
        LoadInstall(M "FILE LIST:a.txt,big.bin,after.txt\r\n" M "INSTALL:\r\n");
        EXPECT_EQ(ScriptRun(script_, nullptr), 0);
        const std::string text = log.Text();
        EXPECT_NE(text.find("big.bin to " + dest_ + "big.bin\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to decompress file\nUnable to load 'big.bin'\n"), std::string::npos) << text;
        EXPECT_FALSE(Exists(dest_ + "big.bin")) << "the partly written file was left";
        EXPECT_EQ(ReadBytes(dest_ + "a.txt"), "first file\r\n");
        EXPECT_FALSE(Exists(dest_ + "after.txt"));
        uint32_t uninstaller_size = 0;
        const InstallRecord* record = PayloadWritten(&uninstaller_size);
        ASSERT_EQ(record->count, 2);  // the folder and a.txt
        EXPECT_EQ(std::string(record->entries[1].path), dest_ + "a.txt");
    }
}

// ---- Registry -------------------------------------------------------------------

TEST_F(OpsTest, DoneWritesTheUninstallEntryOnlyWithAnUninstallName) {
    BoxRecorder boxes(SHELL_ANSWER_OK);
    Load(M "COMPANY NAME:BrambleTest\r\n" M "PRODUCT NAME:Ops Product\r\n" M "DONE:All is in place.\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "All is in place.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Installation Complete!");

    // Twice, the second time with a caption: the key is reused, the values overwritten.
    for (const char* folder : {"C:\\First\\", "C:\\Second\\"}) {
        Load(M "COMPANY NAME:BrambleTest\r\n" M "PRODUCT NAME:Ops Product\r\n" M "UNINSTALL NAME:uninst.exe\r\n"
               M "TEXT:Done!\r\n" M "DONE:Finished.\r\n");
        std::strcpy(script_->install_path, folder);
        EXPECT_EQ(ScriptRun(script_, nullptr), 1);
        EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "BrambleTest Ops Product");
        EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"),
                  std::string(folder) + "uninst.exe");
        EXPECT_STREQ(script_->text, "");
    }
    EXPECT_EQ(boxes.Boxes().back().caption, "Done!");
}

// Every value of a key as "name|type|bytes" lines, sorted.
std::string KeyValues(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    std::vector<std::string> lines;
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[256];
        DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
        lines.push_back(std::string(name) + "|" + std::to_string(type) + "|" +
                        std::string(reinterpret_cast<char*>(data), data_size));
    }
    RegCloseKey(key);
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The private folders of copies below folder ("~rb....tmp").
std::vector<std::string> CopyFolders(const std::string& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "~rb*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do found.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

// A rollback puts back a key's values of every type (the unnamed one too),
// removing those added and restoring those deleted; deletes the keys it made;
// gives a replaced read-only file its bytes and attributes back; removes the
// files and folders it made and its copies.
TEST_F(OpsTest, RollbackPutsBackValuesFilesAndAttributesAndRemovesWhatItMade) {
    const char* kept = "Software\\BrambleTest\\Journal\\Kept";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kept, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    const DWORD seven = 7, eight = 8;
    const BYTE binary[] = {0, 1, 2, 0};
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8);
    RegSetValueExA(key, "Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
    RegSetValueExA(key, "Binary", 0, REG_BINARY, binary, sizeof binary);
    RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b\0"), 5);
    RegSetValueExA(key, "Goes", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    const std::string before = KeyValues(kept);
    const std::string old_file = root_ + "old.txt";
    WriteBytes(old_file, "old bytes");
    SetFileAttributesA(old_file.c_str(), FILE_ATTRIBUTE_READONLY);

    LogCapture log;
    JournalRegistryKey(ROOT_CURRENT_USER, kept);
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("changed"), 8);
    RegSetValueExA(key, "Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&eight), 4);
    RegDeleteValueA(key, "Goes");
    RegSetValueExA(key, "Added", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2);
    RegCloseKey(key);
    JournalRegistryKey(ROOT_CURRENT_USER, "Software\\BrambleTest\\Journal\\Made\\Deep");
    RegistryKey made;
    ASSERT_EQ(RegistryCreate(made.Out(), ROOT_CURRENT_USER, "Software\\BrambleTest\\Journal\\Made\\Deep"), 1);
    made.Close();

    char target[EXPAND_PATH_SIZE];
    ASSERT_EQ(JournalFileBefore(old_file.c_str(), target, nullptr), 1) << log.Text();
    EXPECT_EQ(target, old_file);
    SetFileAttributesA(old_file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(FileWrite(old_file.c_str(), "new", 3), 1);
    const std::string new_file = root_ + "made\\deeper\\new.txt";
    ASSERT_EQ(JournalFileBefore(new_file.c_str(), target, nullptr), 1);
    ASSERT_EQ(FileWrite(new_file.c_str(), "new", 3), 1);
    EXPECT_EQ(CopyFolders(root_).size(), 1u) << "one private folder for the copies";

    EXPECT_EQ(JournalRollback(0), 1) << log.Text();
    EXPECT_EQ(KeyValues(kept), before);
    EXPECT_EQ(KeyValues("Software\\BrambleTest\\Journal\\Made"), "<no key>");
    EXPECT_EQ(ReadBytes(old_file), "old bytes");
    EXPECT_EQ(GetFileAttributesA(old_file.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Exists(root_ + "made")) << "the folders it made";
    EXPECT_TRUE(CopyFolders(root_).empty());
    SetFileAttributesA(old_file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A completed installation keeps the new bytes and leaves no copy behind.
TEST_F(OpsTest, CommitKeepsTheNewBytesAndDeletesTheCopies) {
    const std::string file = root_ + "old.txt";
    WriteBytes(file, "old bytes");
    char target[EXPAND_PATH_SIZE];
    ASSERT_EQ(JournalFileBefore(file.c_str(), target, nullptr), 1);
    ASSERT_EQ(FileWrite(target, "new", 3), 1);
    ASSERT_EQ(CopyFolders(root_).size(), 1u);
    EXPECT_EQ(JournalCommit(), 1);
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_TRUE(CopyFolders(root_).empty());
    EXPECT_EQ(JournalRollback(0), 1) << "nothing is left to undo";
    EXPECT_EQ(ReadBytes(file), "new");
}

// Copies of many replaced files (read-only ones among them) spread over
// several subfolders of the private folder: a rollback puts every one back,
// a commit leaves none of them and no folder behind.
TEST_F(OpsTest, ManyReplacedFilesComeBackOrGoWhole) {
    constexpr int kFiles = 130;  // more than two subfolders' worth
    auto name = [&](int i) { return root_ + "many" + std::to_string(i) + ".txt"; };
    for (int commit = 0; commit <= 1; ++commit) {
        for (int i = 0; i < kFiles; ++i) {
            WriteBytes(name(i), "old " + std::to_string(i));
            if (i % 3 == 0) SetFileAttributesA(name(i).c_str(), FILE_ATTRIBUTE_READONLY);
        }
        for (int i = 0; i < kFiles; ++i) {
            char target[EXPAND_PATH_SIZE];
            ASSERT_EQ(JournalFileBefore(name(i).c_str(), target, nullptr), 1) << i;
            ASSERT_EQ(FileWrite(target, "new", 3), 1) << i;
        }
        ASSERT_EQ(CopyFolders(root_).size(), 1u);
        if (commit) {
            EXPECT_EQ(JournalCommit(), 1);
        } else {
            EXPECT_EQ(JournalRollback(0), 1);
        }
        EXPECT_TRUE(CopyFolders(root_).empty()) << "commit " << commit;
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(ReadBytes(name(i)), commit ? "new" : "old " + std::to_string(i)) << i;
            SetFileAttributesA(name(i).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

TEST_F(OpsTest, AKeyThatCannotBeCreatedEndsTheInstaller) {
    // A key name component holds 255 characters at most; company and
    // product name make one of 319.
    std::string log = RunFatal(
        [] {
            MemoryInit(MEMORY_MAXIMUM, 0);
            Script* script = nullptr;
            ScriptFromText(&script, "", 0);
            std::memset(script->company_name, 'c', SCRIPT_FIELD_SIZE - 1);
            std::memset(script->product_name, 'p', SCRIPT_FIELD_SIZE - 1);
            std::strcpy(script->uninstall_name, "uninst.exe");
            UninstallEntryWrite(script);
        },
        "Internal error");
    EXPECT_NE(log.find("ABORT: Unable to create key 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ccc"),
              std::string::npos)
        << log;
}

// ---- Shortcuts ------------------------------------------------------------------

struct LinkRead {
    std::string path, arguments, working, description, icon;
    int icon_index = -1;
};

LinkRead ReadLink(const std::string& file) {
    LinkRead read;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return read;
    IPersistFile* persist = nullptr;
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(wide, STGM_READ))) {
        char text[MAX_PATH * 2];
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) read.path = text;
        if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) read.arguments = text;
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) read.working = text;
        if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) read.description = text;
        if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &read.icon_index))) read.icon = text;
    }
    if (persist) persist->Release();
    link->Release();
    return read;
}

class ShortcutTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        char programs[LINK_PATH_SIZE];
        ASSERT_EQ(ProgramsFolderPath("", programs, sizeof programs), 1);
        programs_ = programs;
        if (programs_.back() != '\\') programs_ += '\\';
        RemoveTree(programs_ + "BrambleTest");
        DeleteFileA((programs_ + "Bramble Loose.lnk").c_str());
        GroupReset();
    }
    void TearDown() override {
        RemoveTree(programs_ + "BrambleTest");
        DeleteFileA((programs_ + "Bramble Loose.lnk").c_str());
        CoUninitialize();
        OpsTest::TearDown();
    }
    std::string programs_;
};

TEST_F(ShortcutTest, GroupFolderAndLinksWithTargetArgumentsFolderAndIcon) {
    LogCapture log;
    Load(M "ADD ITEM:1\x16tool.exe\x16\x16" "Bramble Loose\r\n"
         M "CREATE GROUP:BrambleTest\\Ops Group\r\n"
         M "ADD ITEM:2\x16tool.exe\x16-x \"two words\"\x16Tool\r\n"
         M "ADD ITEM:-3\x16$4notes.txt\x16\x16Notes\r\n"
         M "ADD ITEM:abc\x16missing.exe\x16\x16Missing\r\n");
    std::strcpy(script_->install_path, "C:\\Bramble Tool\\");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_TRUE(IsFolder(programs_ + "BrambleTest\\Ops Group"));
    EXPECT_STREQ(GroupCurrent(), "BrambleTest\\Ops Group");
    EXPECT_NE(log.Text().find("Create Item = 'BrambleTest\\Ops Group' : 'Tool' ('tool.exe' / '-x \"two words\"')\n"),
              std::string::npos)
        << log.Text();

    char temp[MAX_PATH];
    ASSERT_EQ(DirTemp(temp, sizeof temp), 1);
    const std::string group = programs_ + "BrambleTest\\Ops Group\\";
    const struct {
        std::string link;
        std::string path, arguments, working, description;
        int icon_index;
    } kCases[] = {
        {programs_ + "Bramble Loose.lnk", "C:\\Bramble Tool\\tool.exe", "", "C:\\Bramble Tool\\", "Bramble Loose", 1},
        {group + "Tool.lnk", "C:\\Bramble Tool\\tool.exe", "-x \"two words\"", "C:\\Bramble Tool\\", "Tool", 2},
        {group + "Notes.lnk", std::string(temp) + "notes.txt", "", temp, "Notes", 0},
        {group + "Missing.lnk", "C:\\Bramble Tool\\missing.exe", "", "C:\\Bramble Tool\\", "Missing", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(Exists(c.link));
        LinkRead read = ReadLink(c.link);
        EXPECT_EQ(read.path, c.path);
        EXPECT_EQ(read.arguments, c.arguments);
        EXPECT_EQ(read.working, c.working);
        EXPECT_EQ(read.description, c.description);
        EXPECT_EQ(read.icon, c.path);
        EXPECT_EQ(read.icon_index, c.icon_index);
    }
}

TEST_F(ShortcutTest, NamesPastTheirLimitsAreRefusedWithALogLine) {
    LogCapture log;
    const std::string group = "BrambleTest\\" + std::string(140, 'g');
    Load(M "CREATE GROUP:BrambleTest\\" + std::string(150, 'x') + "\r\n"  // 162 characters
         M "CREATE GROUP:" + group + "\r\n"
         M "ADD ITEM:0\x16tool.exe\x16\x16" + std::string(160, 'i') + "\r\n"
         M "ADD ITEM:0\x16tool.exe\x16\x16" + std::string(100, 'j') + "\r\n");
    std::strcpy(script_->install_path, "C:\\Bramble Tool\\");
    ASSERT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_NE(log.Text().find("Group path too long (159 characters fit)"), std::string::npos) << log.Text();
    EXPECT_EQ(GroupCurrent(), group);
    EXPECT_TRUE(IsFolder(programs_ + group));
    EXPECT_NE(log.Text().find("Item name too long (159 characters fit)"), std::string::npos);
    // 100 characters fit the item, but not the link path below that group.
    EXPECT_NE(log.Text().find("Link path too long"), std::string::npos);
}

// ---- Dialogs ------------------------------------------------------------------

// A text dialog the system cannot show fails its command as a refusal does,
// and the log says why (here: no such template among the resources).
TEST(TextDialogShowTest, ADialogThatCannotBeShownFailsWithTheLogLine) {
    TextDialogParams params = {};
    params.text = "never shown";
    params.edit_id = 1;
    LogCapture log;
    EXPECT_EQ(TextDialogShow(nullptr, 4321, &params), 0);
    EXPECT_EQ(log.Text().rfind("Unable to show dialog 4321 (0x", 0), 0u) << log.Text();
}

// ---- Programs and components --------------------------------------------------

TEST_F(OpsTest, ExecuteStartsTheProgramWithTheArgumentsOfItsMode) {
    const std::string recorder = Fixture(FIXTURE_ARGRECORD);
    const std::string record = recorder.substr(0, recorder.rfind('\\') + 1) + "argrecord.txt";
    DeleteFileA(record.c_str());
    LogCapture log;
    std::string folder = recorder.substr(0, recorder.rfind('\\') + 1);
    Load(M "EXECUTE:1\x16x\x16" + recorder + "\x16readme.txt\r\n");
    std::strcpy(script_->install_path, "C:\\Bramble Tool\\");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    // The shell starts it without waiting: give it time to write its line
    // (the file may already exist, still empty).
    for (int i = 0; i < 200 && ReadBytes(record).find('\n') == std::string::npos; ++i) Sleep(100);
    std::string line = ReadBytes(record);
    EXPECT_EQ(line.substr(0, line.find('\t')), "C:\\Bramble Tool\\readme.txt") << line;

    // A program that does not exist is only logged.
    EXPECT_EQ(ProgramRun("C:\\no\\such\\program.exe", ""), 1);
    EXPECT_NE(log.Text().find("Unable to execute 'C:\\no\\such\\program.exe' '' 0x"), std::string::npos)
        << log.Text();
}

TEST_F(OpsTest, OleRegistersUnregistersAndLogsWhatIsMissing) {
    const std::string library = Fixture(FIXTURE_SELFREG);
    const char* kValueKey = "Software\\BrambleTest\\SelfReg";
    LogCapture log;
    Load(M "OLE:register\x16" + library + "\r\n");
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, kValueKey, "Registered"), library);
    EXPECT_NE(log.Text().find("OLE: register '" + library + "'\n"), std::string::npos);

    Load(M "OLE:\x16" + library + "\r\n");  // any other action word unregisters
    EXPECT_EQ(ScriptRun(script_, nullptr), 1);
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, kValueKey, "Registered"), "<missing>");

    const std::string plain = Fixture(FIXTURE_NOENTRY);
    EXPECT_EQ(ComponentRegister(plain.c_str(), 1), 0);
    EXPECT_NE(log.Text().find("Couldn't get entry point from '" + plain + "'\n"), std::string::npos);
    EXPECT_EQ(ComponentRegister("C:\\no\\such.dll", 1), 0);
    EXPECT_NE(log.Text().find("Error attempting to load 'C:\\no\\such.dll' (0x"), std::string::npos);
}

}  // namespace
