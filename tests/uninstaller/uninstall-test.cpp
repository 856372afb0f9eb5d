// Tests of the uninstaller's portable half: the record read back from a file
// laid out by the installer's own writer, refusals of files without one, and
// the plan that its keyword table makes of a script (every keyword read, no
// stop at BREAK, names expanded as the installer expands them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "command.h"
#include "payload.h"
#include "plan.h"
#include "record.h"
#include "script-test-support.h"
#include "test-support.h"

namespace {

#define M "\x16"

using Bytes = std::vector<uint8_t>;

// program followed by the record of text, through the installer's own writer.
Bytes WithRecord(const std::string& program, const std::string& text) {
    Bytes file(program.size() + text.size() + UNINSTALLER_EXTRA);
    std::memcpy(file.data(), program.data(), program.size());
    UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), text.data(),
                          static_cast<int>(text.size()));
    return file;
}

class UninstallTest : public testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        ScriptFree(&script_);
        UninstallPlanFree();
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
    }
    Script* script_ = nullptr;
};

TEST_F(UninstallTest, TheRecordGivesBackTheScriptText) {
    const std::string text = M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget \xE9t\xE9\r\n";
    for (const std::string& program : {std::string("MZ program FFS? with a tag inside"), std::string()}) {
        SCOPED_TRACE(program);
        Bytes file = WithRecord(program, text);
        ASSERT_EQ(UninstallRecordParse(file.data(), static_cast<uint32_t>(file.size()), &script_), 1);
        EXPECT_EQ(std::string(script_->data, script_->size), text);
        EXPECT_EQ(script_->cursor, script_->data);
        ScriptFree(&script_);
    }
    // Through the file, as uninst.exe reads itself.
    Bytes file = WithRecord("MZ", "");
    const std::string path = ScratchDir() + "with-record.exe";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    ASSERT_EQ(UninstallRecordRead(path.c_str(), &script_), 1);
    EXPECT_EQ(script_->size, 0);
}

TEST_F(UninstallTest, FilesWithoutARecordAreRefusedWithTheirReason) {
    Bytes good = WithRecord("MZ program", M "TEXT:x\r\n");
    Bytes wrong_tag = good;
    wrong_tag[10 + 3] = '!';  // "FFS!" is the archive's tag, not the record's
    Bytes past = good;
    past[past.size() - 4] = 0xF0;
    struct Case {
        const char* name;
        Bytes file;
        const char* line;
    };
    const Case kCases[] = {
        {"empty", {}, "Uninstall record missing (file of 0 bytes)\n"},
        {"seven bytes", Bytes(7, 0), "Uninstall record missing (file of 7 bytes)\n"},
        {"offset past the end", past, "Uninstall record missing (no tag at 240)\n"},
        {"another tag", wrong_tag, "Uninstall record missing (no tag at 10)\n"},
        {"a plain program", Bytes(64, 'M'), "Uninstall record missing (no tag at 1296911693)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(UninstallRecordParse(c.file.data(), static_cast<uint32_t>(c.file.size()), &script_), 0);
        EXPECT_EQ(script_, nullptr);
        EXPECT_EQ(log.Text(), c.line);
    }
    LogCapture log;
    const std::string missing = ScratchDir() + "no-such-file.exe";
    EXPECT_EQ(UninstallRecordRead(missing.c_str(), &script_), 0);
    EXPECT_EQ(log.Text(), "Unable to open '" + missing + "'\n");
}

// The finder of the tests: the registry path it was asked with, and a fixed
// folder.
std::string asked_registry_path;
int FixedFolder(const Script* script, char* path) {
    asked_registry_path = script->registry_path;
    std::strcpy(path, "C:\\Prod\\");
    return 1;
}
int NoFolder(const Script*, char* path) {
    path[0] = '\0';
    return 0;
}

TEST_F(UninstallTest, ThePlanListsWhatTheScriptMadeAndReadsEveryKeyword) {
    UninstallCommandsInit();
    const std::string text =
        "Acme installer\r\n"
        M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget\r\n" M "PRODUCT VERSION:1.0\r\n"
        M "REGISTRY PATH:Software\\Acme\\Widget\r\n" M "INSTALL SIZE:100\r\n" M "UPDATE URL:http://x\r\n"
        M "GRADIENT START:1,2,3\r\n" M "GRADIENT END:4,5,6\r\n" M "FONT:1" M "f.ttf\r\n"
        M "STRING:1" M "Face" M "0" M "0.1" M "0.5" M "0.1" M "1,2,3" M "BOLD" M "Title\r\n"
        M "FILE LIST:a.txt,docs\\b.txt,$3setup.ini,$5here.txt,$4tmp.txt\r\n"
        M "BRAND LIST:a.txt\r\n" M "LISTSERVER:1" M "list@x" M "news\r\n" M "INSTALL DIR:Widget\\\r\n"
        M "UNINSTALL NAME:uninst.exe\r\n" M "REFRESH:\r\n" M "BREAK:\r\n"
        M "TEXT:Welcome\r\n" M "MESSAGE:welcome.txt\r\n" M "AGREEMENT:licence.txt\r\n"
        M "INSTALL PATH:Where?\r\n" M "INSTALL:\r\n"
        M "ADD ITEM:0" M "a.txt" M M "Loose\r\n"
        M "CREATE GROUP:Acme\\Widget\r\n"
        M "ADD ITEM:1" M "a.txt" M "-x" M "Read me\r\n"
        M "OLE:REGISTER" M "lib\\comp.dll\r\n" M "OLE:UNREGISTER" M "old.dll\r\n" M "OLE:register" M "$4sys.dll\r\n"
        M "EXECUTE:1" M "x" M "notepad.exe" M "a.txt\r\n"
        M "DONE:Finished\r\n";
    ScriptFromText(&script_, text.data(), static_cast<int>(text.size()));
    LogCapture log;
    ASSERT_EQ(UninstallPlanRun(script_, FixedFolder), 1) << log.Text();
    EXPECT_EQ(asked_registry_path, "Software\\Acme\\Widget");
    EXPECT_STREQ(script_->install_path, "C:\\Prod\\");
    EXPECT_STREQ(script_->uninstall_name, "uninst.exe");
    EXPECT_STREQ(script_->company_name, "Acme");

    auto list = [](const PathList& paths) {
        std::vector<std::string> out;
        for (int i = 0; i < paths.count; ++i) out.push_back(paths.paths[i]);
        return out;
    };
    const UninstallPlan* plan = UninstallPlanGet();
    EXPECT_EQ(plan->installed, 1);
    std::vector<std::string> files = list(plan->files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "C:\\Prod\\a.txt");
    EXPECT_EQ(files[1], "C:\\Prod\\docs\\b.txt");
    EXPECT_EQ(files[2].substr(files[2].size() - 7), "tmp.txt");
    EXPECT_EQ(list(plan->skipped), (std::vector<std::string>{"$3setup.ini", "$5here.txt"}));
    EXPECT_EQ(list(plan->groups), (std::vector<std::string>{"Acme\\Widget"}));
    EXPECT_EQ(list(plan->links), (std::vector<std::string>{"Loose.lnk", "Acme\\Widget\\Read me.lnk"}));
    std::vector<std::string> components = list(plan->components);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0], "C:\\Prod\\lib\\comp.dll");
    EXPECT_EQ(components[1].substr(components[1].size() - 7), "sys.dll");
    EXPECT_EQ(log.Text(), "Skipped '$3setup.ini': its folder is not known now\n"
                          "Skipped '$5here.txt': its folder is not known now\n"
                              "Company Name   : Acme\nProduct Name   : Widget\nFile Count     : 5\n"
                              "Install Path   : C:\\Prod\\ [Widget\\]\n");

    char key[EXPAND_PATH_SIZE];
    ASSERT_EQ(UninstallEntryKey(script_, key), 1);
    EXPECT_STREQ(key, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Widget");
}

TEST_F(UninstallTest, UnknownKeywordsAndAMissingFolderStopThePlan) {
    UninstallCommandsInit();
    struct Case {
        const char* name;
        std::string text;
        InstallPathFinder finder;
        const char* line;
    };
    const Case kCases[] = {
        {"unknown keyword", M "FILE LIST:a\r\n" M "REMOVE ALL:\r\n", FixedFolder, "Unknown script command 'REMOVE ALL'\n"},
        {"no folder", M "INSTALL PATH:x\r\n" M "INSTALL:\r\n", NoFolder, "Unable to find the install folder\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BoxRecorder boxes(SHELL_ANSWER_OK);
        LogCapture log;
        ScriptFromText(&script_, c.text.data(), static_cast<int>(c.text.size()));
        EXPECT_EQ(UninstallPlanRun(script_, c.finder), 0);
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        ScriptFree(&script_);
    }
}

}  // namespace
