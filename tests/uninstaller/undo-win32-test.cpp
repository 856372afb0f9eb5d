// Tests of the uninstaller under Wine: an installation made by the installer's
// own commands (files, uninstaller, registry records, group and link, a
// registered component) is undone by the plan and the undo steps, leaving the
// user's own file and its folder; files that cannot be removed are reported
// by path; and uninst.exe itself, run silently on its own record, removes the
// product and then its own file once it has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "command.h"
#include "journal-win32.h"
#include "keywords.h"
#include "payload-win32.h"
#include "plan.h"
#include "uninstall-record.h"
#include "script-test-support.h"
#include "script.h"
#include "setup-report.h"
#include "shortcuts.h"
#include "test-support.h"
#include "undo.h"

namespace {

// Each keyword in the script text below starts with this byte, and the same byte also separates a
// command's arguments, as in the ADD ITEM and OLE lines.
#define M "\x16"

// This key matches kScript's REGISTRY PATH. The tests change it to check that the uninstaller
// keeps a value that names another copy of the product.
constexpr const char* kProductKey = "Software\\BrambleTest\\Undo";
// The fixture component registered by OLE:REGISTER leaves a Registered value under this key.
// Install requires that value, and the uninstall must remove it.
constexpr const char* kSelfRegKey = "Software\\BrambleTest\\SelfReg";
// The name below Uninstall is the script's company and product joined by a space, the same form
// UninstallEntryKey gives in the portable tests.
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrambleTest Undo Product";

// A path of the Linux build as Wine sees it.
std::string WinePath(const char* unix_path) {
    // Wine maps its Z: drive to the Unix root, so a path such as "/tmp/x" becomes "Z:\tmp\x".
    std::string path = std::string("Z:") + unix_path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ReadBytes(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as this marker rather than as empty text. Comparisons
    // against expected contents then fail visibly, and the fixture copy can be asserted on.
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
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& path) {
    // SHFileOperationA needs a list ended by two NULs. The appended '\0' plus std::string's own
    // terminator give both. Errors are ignored, so removing a tree that is absent does nothing.
    std::string from = path + '\0';  // double-terminated
    SHFILEOPSTRUCTA operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&operation);
}

bool HasKey(HKEY root, const char* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool HasValue(HKEY root, const char* key, const char* name) {
    char text[512];
    DWORD size = sizeof text;
    // Only REG_SZ values count. A value longer than the 512-byte buffer gets an error and is
    // reported as absent.
    return RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS;
}

// The installation the tests undo, run with the installer's own commands.
const std::string kScript = M "COMPANY NAME:BrambleTest\r\n"
                            M "PRODUCT NAME:Undo Product\r\n"
                            M "REGISTRY PATH:Software\\BrambleTest\\Undo\r\n"
                            M "FILE LIST:a.txt,docs\\deep\\b.txt,lib\\selfreg.dll\r\n"
                            M "UNINSTALL NAME:uninst.exe\r\n"
                            M "BREAK:\r\n"
                            M "INSTALL:\r\n"
                            M "CREATE GROUP:BrambleTest\\Undo Group\r\n"
                            M "ADD ITEM:0" M "a.txt" M M "Read me\r\n"
                            M "OLE:REGISTER" M "lib\\selfreg.dll\r\n"
                            M "DONE:Finished\r\n";

class UndoTest : public testing::Test {
protected:
    // Each test starts from an empty undo tree under the scratch folder, a source folder that
    // mirrors kScript's FILE LIST plus the UNINSTALL NAME file, and a dest_ that Install creates.
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        root_ = ScratchDir() + "undo\\";
        RemoveTree(ScratchDir() + "undo");
        source_ = root_ + "source\\";
        dest_ = root_ + "dest\\";
        CreateDirectoryA(root_.c_str(), nullptr);
        CreateDirectoryA(source_.c_str(), nullptr);
        CreateDirectoryA((source_ + "docs").c_str(), nullptr);
        CreateDirectoryA((source_ + "docs\\deep").c_str(), nullptr);
        CreateDirectoryA((source_ + "lib").c_str(), nullptr);
        WriteBytes(source_ + "a.txt", "first\r\n");
        WriteBytes(source_ + "docs\\deep\\b.txt", "second\r\n");
        // The self-registering fixture DLL is copied in as lib\selfreg.dll so that OLE:REGISTER
        // has a real component to register and later unregister.
        WriteBytes(source_ + "lib\\selfreg.dll", ReadBytes(WinePath(FIXTURE_SELFREG)));
        WriteBytes(source_ + "uninst.exe", "MZ placeholder");
        char programs[LINK_PATH_SIZE];
        ASSERT_EQ(ProgramsFolderPath("", programs, sizeof programs), 1);
        programs_ = programs;
        // The trailing backslash lets group and link names be appended directly.
        if (programs_.back() != '\\') programs_ += '\\';
        // Clean runs here as well as in TearDown, so a group or registry record left by an aborted
        // earlier run cannot make an installed item look present.
        Clean();
    }
    // Every piece of state the commands, plan, payload, journal and report hold is released before
    // the leak check. MemoryRemove comes last because the check reads its statistics.
    void TearDown() override {
        ScriptFree(&script_);
        RecordFree(&list_);
        PayloadRemove();
        SetupReportFree();
        JournalCommit();
        UndoReportFree(&report_);
        UninstallPlanFree();
        CommandsRemove();
        Clean();
        SetCurrentDirectoryA(ScratchDir().c_str());
        CoUninitialize();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
    }
    void Clean() {
        // Clean touches only the BrambleTest group, the BrambleTest registry tree and this
        // product's uninstall entry.
        RemoveTree(programs_ + "BrambleTest");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\BrambleTest");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
    }

    // Installs kScript into dest_ as setup.exe would after its dialogs.
    void Install() {
        // Any message box the installer raises during the run is answered with OK.
        BoxRecorder boxes(SHELL_ANSWER_OK);
        CommandsInit();
        SetCurrentDirectoryA(source_.c_str());  // no archive open: entries are read from here
        ScriptFromText(&script_, kScript.data(), static_cast<int>(kScript.size()));
        // The first run stops at BREAK, as setup does before its dialogs. The install folder is
        // set in between, and the second run resumes with INSTALL.
        ASSERT_EQ(ScriptRun(script_, nullptr), 1);  // to the BREAK
        std::strcpy(script_->install_path, dest_.c_str());
        LogCapture log;
        ASSERT_EQ(ScriptRun(script_, nullptr), 1) << log.Text();
        // The script is freed here so that Uninstall can read its own copy into script_ from the
        // record.
        ScriptFree(&script_);
        CommandsRemove();
        SetCurrentDirectoryA(ScratchDir().c_str());
        ASSERT_TRUE(Exists(dest_ + "docs\\deep\\b.txt"));
        ASSERT_TRUE(Exists(programs_ + "BrambleTest\\Undo Group\\Read me.lnk"));
        ASSERT_TRUE(HasValue(HKEY_CURRENT_USER, kSelfRegKey, "Registered"));
        ASSERT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
    }

    // Reads the script copy back from the uninstaller INSTALL wrote, plans
    // and undoes. Returns UndoRun's result.
    int Uninstall() {
        // Uninstall reads the record back from dest_'s uninst.exe, which INSTALL wrote there. It
        // then plans from the script and undoes what the plan and the list name.
        UninstallCommandsInit();
        const std::string program = dest_ + "uninst.exe";
        EXPECT_EQ(UninstallRecordRead(program.c_str(), &script_, &list_), 1);
        EXPECT_EQ(list_.has_list, 1);
        // The finder passed below is a lambda that captures nothing, so that it converts to a
        // plain function pointer. It reaches the list through this static instead.
        current_list = &list_;
        EXPECT_EQ(UninstallPlanRun(script_, [](const Script*, char* path) {
                      // The program path given here is not dest_. The check that install_path
                      // still equals dest_ shows that the folder is taken from the list, not from
                      // where the uninstaller runs.
                      return UndoInstallFolder(current_list, "C:\\elsewhere\\uninst.exe", path);
                  }), 1);
        EXPECT_STREQ(script_->install_path, dest_.c_str());
        // The tests expect 1 when nothing failed, including when files were kept on purpose, and 0
        // when any path could not be removed.
        return UndoRun(script_, UninstallPlanGet(), &list_, program.c_str(), &report_);
    }
    std::vector<std::string> Kept() const {
        std::vector<std::string> out;
        for (int i = 0; i < report_.kept.count; ++i) out.push_back(report_.kept.paths[i]);
        return out;
    }

    std::vector<std::string> Restart() const {
        std::vector<std::string> out;
        for (int i = 0; i < report_.restart.count; ++i) out.push_back(report_.restart.paths[i]);
        return out;
    }
    std::vector<std::string> Failed() const {
        std::vector<std::string> out;
        for (int i = 0; i < report_.failed.count; ++i) out.push_back(report_.failed.paths[i]);
        return out;
    }

    std::string root_, source_, dest_, programs_;
    Script* script_ = nullptr;
    InstallRecord list_ = {};
    UndoReport report_ = {};
    // This static exists only for the non-capturing finder in Uninstall. It is set before each
    // plan run.
    static const InstallRecord* current_list;
};
const InstallRecord* UndoTest::current_list = nullptr;

TEST_F(UndoTest, EverythingTheScriptMadeGoesAndTheUsersFileStays) {
    Install();
    // A file the user added after installing keeps docs in place while the emptied docs\deep goes.
    WriteBytes(dest_ + "docs\\mine.txt", "the user's own");
    LogCapture log;
    EXPECT_EQ(Uninstall(), 1) << log.Text();
    EXPECT_TRUE(Failed().empty());

    for (const char* gone : {"a.txt", "docs\\deep\\b.txt", "docs\\deep", "lib\\selfreg.dll", "lib"}) {
        EXPECT_FALSE(Exists(dest_ + gone)) << gone;
    }
    EXPECT_EQ(ReadBytes(dest_ + "docs\\mine.txt"), "the user's own");
    // The uninstaller's own file is named as the running program, so the undo leaves it. The last
    // test checks that uninst.exe removes it after ending.
    EXPECT_TRUE(Exists(dest_ + "uninst.exe")) << "the program's own file goes after it ends";
    EXPECT_FALSE(Exists(programs_ + "BrambleTest\\Undo Group\\Read me.lnk"));
    EXPECT_FALSE(Exists(programs_ + "BrambleTest")) << "the group and its parent, both empty";
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kSelfRegKey, "Registered")) << "unregistered before its file went";
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, kProductKey));
}

// A file held open by a running program goes at the next restart; a
// read-only one cannot go and is reported by its path; the rest goes.
TEST_F(UndoTest, FilesThatCannotBeRemovedAreReportedByPathAndTheRestGoes) {
    Install();
    const std::string held = dest_ + "a.txt";
    const std::string read_only = dest_ + "docs\\deep\\b.txt";
    // Open without sharing delete access, as a running editor might hold it.
    HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
    LogCapture log;
    // The result is 0 because the read-only file could not be removed. The held file alone would
    // only be scheduled for a restart.
    EXPECT_EQ(Uninstall(), 0);
    // The handle is closed only after the undo, so the undo met the file in use and scheduled its
    // deletion.
    CloseHandle(handle);
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The pending deletion would otherwise stay in the prefix.
    char pending[4096] = "";
    DWORD size = 0;
    HKEY session = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_ALL_ACCESS,
                      &session) == ERROR_SUCCESS) {
        size = sizeof pending;
        if (RegQueryValueExA(session, "PendingFileRenameOperations", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(pending), &size) != ERROR_SUCCESS)
            size = 0;
        RegDeleteValueA(session, "PendingFileRenameOperations");
        RegCloseKey(session);
    }

    // The read-only file is the only failure, and the held file the only restart entry. Both are
    // reported by full path.
    EXPECT_EQ(Failed(), (std::vector<std::string>{read_only}));
    EXPECT_EQ(Restart(), (std::vector<std::string>{held}));
    EXPECT_NE(std::string(pending, size).find(held), std::string::npos) << "no pending deletion of the held file";
    EXPECT_NE(log.Text().find("'" + held + "' is in use: it is removed at the next restart"), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Unable to remove '" + read_only + "'"), std::string::npos) << log.Text();
    // The held file is still present because its deletion waits for the next restart.
    EXPECT_TRUE(Exists(held));
    // lib goes because removing selfreg.dll left it empty and the installation made it.
    EXPECT_FALSE(Exists(dest_ + "lib"));
    EXPECT_FALSE(Exists(programs_ + "BrambleTest"));
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST_F(UndoTest, FilesThatWereThereBeforeOrChangedSinceAreKeptAndNamed) {
    CreateDirectoryA(dest_.c_str(), nullptr);
    // a.txt exists before Install copies over it, so the list records it as there before the
    // installation.
    WriteBytes(dest_ + "a.txt", "the user's a.txt, replaced by the payload");
    Install();
    // Editing b.txt after the install changes its contents, so it no longer matches what the list
    // recorded.
    WriteBytes(dest_ + "docs\\deep\\b.txt", "edited by the user");
    LogCapture log;
    EXPECT_EQ(Uninstall(), 1) << "kept on purpose is not a failure: " << log.Text();
    EXPECT_TRUE(Failed().empty());
    // Each kept path carries its reason in parentheses, in the order the undo met them.
    EXPECT_EQ(Kept(), (std::vector<std::string>{dest_ + "a.txt (there before the installation)",
                                                dest_ + "docs\\deep\\b.txt (changed since the installation)"}));
    EXPECT_NE(log.Text().find("Kept '" + dest_ + "a.txt': there before the installation\n"), std::string::npos);
    EXPECT_TRUE(Exists(dest_ + "a.txt"));
    EXPECT_EQ(ReadBytes(dest_ + "docs\\deep\\b.txt"), "edited by the user");
    EXPECT_FALSE(Exists(dest_ + "lib")) << "made by the installation and left empty";
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// The product installed again elsewhere owns the registry records now: an
// uninstall of the first copy leaves them, and the second copy's files.
TEST_F(UndoTest, RecordsOfAnotherInstallationOfTheProductStay) {
    Install();
    HKEY key = nullptr;
    // Pointing the uninstall entry and Install Path at another folder makes them look owned by a
    // second copy of the product.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const char other[] = "C:\\two2\\uninst.exe";
    RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const char other_folder[] = "C:\\two2\\";
    RegSetValueExA(key, "Install Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(other_folder), sizeof other_folder);
    RegCloseKey(key);
    LogCapture log;
    EXPECT_EQ(Uninstall(), 1) << log.Text();
    EXPECT_FALSE(Exists(dest_ + "a.txt"));
    // Both values stay, and the log gives for each the path it names instead of dest_'s.
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, kProductKey, "Install Path"));
    EXPECT_NE(log.Text().find("Left the uninstall entry: it names 'C:\\two2\\uninst.exe'\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Left Install Path: it names 'C:\\two2\\'\n"), std::string::npos);
}

// The whole program: a copy of uninst.exe with the record of kScript, run
// silently from the install folder.
TEST_F(UndoTest, UninstExeRemovesTheProductAndThenItself) {
    // The same run is made alone and beside a user's file. Only in the first case may dest_ itself
    // disappear.
    struct Case {
        const char* name;
        bool user_file;  // a file of the user's in the install folder
    };
    const Case kCases[] = {{"alone", false}, {"beside the user's file", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Install();
        std::string program = ReadBytes(WinePath(FIXTURE_UNINST));
        ASSERT_NE(program, "<missing>");
        // The file is sized as WithRecord sizes it. Filled with the script only, the record
        // carries no list.
        std::vector<uint8_t> file(program.size() + kScript.size() + UNINSTALLER_EXTRA);
        std::memcpy(file.data(), program.data(), program.size());
        UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), kScript.data(),
                              static_cast<int>(kScript.size()));
        const std::string self = dest_ + "uninst.exe";
        WriteBytes(self, std::string(file.begin(), file.end()));
        if (c.user_file) WriteBytes(dest_ + "mine.txt", "kept");

        std::string command = "\"" + self + "\" -silent";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        // The working folder is root_, not dest_, so the process does not hold dest_ as its
        // current directory, which would stop the folder from being removed.
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, root_.c_str(),
                                   &startup, &process));
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        // The code is preset to 99 so that a failed GetExitCodeProcess cannot pass as exit code 0.
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 0u);
        // uninst.exe removes its own file only after it has ended, so this polls up to 300 × 100
        // ms for the file to go.
        for (int wait = 0; wait < 300 && Exists(self); ++wait) Sleep(100);
        EXPECT_FALSE(Exists(self)) << "the uninstaller survived its end";
        // The folder is awaited for up to 5 seconds more, and only when no user file should keep
        // it.
        for (int wait = 0; wait < 50 && !c.user_file && Exists(dest_); ++wait) Sleep(100);
        EXPECT_EQ(Exists(dest_), c.user_file);
        EXPECT_EQ(Exists(dest_ + "mine.txt"), c.user_file);
        EXPECT_FALSE(Exists(dest_ + "a.txt"));
        EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_FALSE(Exists(programs_ + "BrambleTest"));
        // dest_ is cleared so that the next case's Install starts on an empty folder.
        RemoveTree(ScratchDir() + "undo\\dest");
    }
}

}  // namespace
