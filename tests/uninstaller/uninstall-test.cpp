// Tests of the uninstaller's portable half: the record read back from a file
// laid out by the installer's own writer, refusals of files without one, and
// the plan that its keyword table makes of a script (every keyword read, no
// stop at BREAK, names expanded as the installer expands them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "keywords.h"
#include "payload.h"
#include "plan.h"
#include "uninstall-record.h"
#include "script-test-support.h"
#include "test-support.h"

namespace {

// This is the same separator byte the installer's script text uses before each keyword and between
// arguments.
#define M "\x16"

using Bytes = std::vector<uint8_t>;

// program followed by the record of text, through the installer's own writer.
Bytes WithRecord(const std::string& program, const std::string& text) {
    // UNINSTALLER_EXTRA is the room the record needs beyond the script text. This four-argument
    // fill writes a record with no list.
    Bytes file(program.size() + text.size() + UNINSTALLER_EXTRA);
    std::memcpy(file.data(), program.data(), program.size());
    UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), text.data(),
                          static_cast<int>(text.size()));
    return file;
}

// Each test must release every tracked block. TearDown frees whatever script, list, plan or
// commands a test left behind.
class UninstallTest : public testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override {
        ScriptFree(&script_);
        RecordFree(&list_);
        UninstallPlanFree();
        CommandsRemove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "leaked";
        MemoryRemove();
    }
    Script* script_ = nullptr;
    InstallRecord list_ = {};
};

TEST_F(UninstallTest, TheRecordGivesBackTheScriptText) {
    const std::string text = M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget \xE9t\xE9\r\n";
    // The first program contains tag-like text and the second has no bytes at all. In both cases
    // the record must be found and give the text back unchanged.
    for (const std::string& program : {std::string("MZ program FFS? with a tag inside"), std::string()}) {
        SCOPED_TRACE(program);
        Bytes file = WithRecord(program, text);
        ASSERT_EQ(UninstallRecordParse(file.data(), static_cast<uint32_t>(file.size()), &script_, &list_), 1);
        EXPECT_EQ(std::string(script_->data, script_->size), text);
        // The cursor must stand at the first byte, so that a run of the script starts from its
        // first keyword.
        EXPECT_EQ(script_->cursor, script_->data);
        EXPECT_EQ(list_.has_list, 0) << "an older record carries no list";
        ScriptFree(&script_);
    }
    // Through the file, as uninst.exe reads itself.
    Bytes file = WithRecord("MZ", "");
    const std::string path = ScratchDir() + "with-record.exe";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    // The same record is read back from a file on disk. With an empty script this gives a script
    // of size 0, not a refusal.
    ASSERT_EQ(UninstallRecordRead(path.c_str(), &script_, &list_), 1);
    EXPECT_EQ(script_->size, 0);
}

TEST_F(UninstallTest, FilesWithoutARecordAreRefusedWithTheirReason) {
    Bytes good = WithRecord("MZ program", M "TEXT:x\r\n");
    Bytes wrong_tag = good;
    // The record follows the 10-byte program "MZ program", so byte 13 is the fourth byte of the
    // record's tag.
    wrong_tag[10 + 3] = '!';  // "FFS!" is the archive's tag, not the record's
    Bytes past = good;
    // The expected messages show that the last four bytes hold the record's offset, low byte
    // first. The offset was 10, so setting its low byte to 0xF0 gives 240 and points past the end
    // of the file.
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
        EXPECT_EQ(UninstallRecordParse(c.file.data(), static_cast<uint32_t>(c.file.size()), &script_, &list_), 0);
        // A refusal hands back no script and writes exactly one log line.
        EXPECT_EQ(script_, nullptr);
        EXPECT_EQ(log.Text(), c.line);
    }
    LogCapture log;
    const std::string missing = ScratchDir() + "no-such-file.exe";
    // A file that does not exist is refused with its own message, giving the path.
    EXPECT_EQ(UninstallRecordRead(missing.c_str(), &script_, &list_), 0);
    EXPECT_EQ(log.Text(), "Unable to open '" + missing + "'\n");
}

// A list as the installer makes it: a folder, a file it created, one that
// was there before, and a file written twice by a retried INSTALL.
InstallRecord SampleList() {
    // The calls give path, flags, size and CRC. The third call names a.txt in a different letter
    // case, so it merges into that entry: the flags stay 0, and the size becomes 4, as the next
    // test asserts.
    InstallRecord list = {};
    std::strcpy(list.company, "Acme");
    std::strcpy(list.product, "Widget");
    std::strcpy(list.install_path, "C:\\50%\\App\\");
    RecordAddFolder(&list, "C:\\50%\\App\\");
    RecordAddFile(&list, "C:\\50%\\App\\a.txt", 0, 3, 0x352441C2);
    RecordAddFile(&list, "C:\\50%\\App\\readme.txt", 1, 5, 7);
    RecordAddFile(&list, "c:\\50%\\app\\A.TXT", 1, 4, 9);  // the same file again: stays created by us
    return list;
}

TEST_F(UninstallTest, TheListComesBackAsWrittenBesideTheScript) {
    const std::string text = M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget\r\n";
    InstallRecord written = SampleList();
    ASSERT_EQ(written.count, 3);
    EXPECT_EQ(written.entries[1].flags, 0) << "the first attempt decided";
    EXPECT_EQ(written.entries[1].size, 4u);
    const std::string program = "MZ program";
    // This time the record's size comes from UninstallerRecordSize with the list, because the list
    // is written after the script.
    Bytes file(program.size() + UninstallerRecordSize(static_cast<int>(text.size()), &written));
    std::memcpy(file.data(), program.data(), program.size());
    UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), text.data(),
                          static_cast<int>(text.size()), &written);

    ASSERT_EQ(UninstallRecordParse(file.data(), static_cast<uint32_t>(file.size()), &script_, &list_), 1);
    EXPECT_EQ(std::string(script_->data, script_->size), text);
    EXPECT_EQ(list_.has_list, 1);
    EXPECT_STREQ(list_.company, "Acme");
    EXPECT_STREQ(list_.product, "Widget");
    EXPECT_STREQ(list_.install_path, "C:\\50%\\App\\");
    ASSERT_EQ(list_.count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list_.entries[i].kind, written.entries[i].kind);
        EXPECT_EQ(list_.entries[i].flags, written.entries[i].flags);
        EXPECT_EQ(list_.entries[i].size, written.entries[i].size);
        EXPECT_EQ(list_.entries[i].crc, written.entries[i].crc);
        EXPECT_STREQ(list_.entries[i].path, written.entries[i].path);
    }
    // RecordAddFolder was given the path with its trailing backslash, and the entry keeps it
    // without one.
    EXPECT_STREQ(list_.entries[0].path, "C:\\50%\\App") << "folders without their final backslash";
    // The lookup ignores letter case.
    EXPECT_NE(RecordFind(&list_, "c:\\50%\\APP\\readme.txt"), nullptr);
    RecordFree(&written);
}

// Thousands of files: every path is found again in any letter case, and a
// file written twice stays one entry.
TEST_F(UninstallTest, ALongListFindsEveryPathInAnyCase) {
    InstallRecord list = {};
    // The 3000 paths are spread over 37 folders, i % 37, with each file named after its own index.
    for (int i = 0; i < 3000; ++i)
        RecordAddFile(&list, ("C:\\App\\dir" + std::to_string(i % 37) + "\\file" + std::to_string(i)).c_str(), 0,
                      static_cast<uint32_t>(i), 0);
    // This path differs from dir5\file5 only in case, so it updates that entry and the count stays
    // 3000.
    RecordAddFile(&list, "c:\\app\\DIR5\\FILE5", 1, 99, 1);
    ASSERT_EQ(list.count, 3000);
    for (int i = 0; i < 3000; i += 7) {
        const RecordEntry* entry =
            RecordFind(&list, ("c:\\APP\\Dir" + std::to_string(i % 37) + "\\File" + std::to_string(i)).c_str());
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->size, i == 5 ? 99u : static_cast<uint32_t>(i));
    }
    // file3000 is past the last index, 2999, so it is not in the list.
    EXPECT_EQ(RecordFind(&list, "C:\\App\\dir0\\file3000"), nullptr);
    // The repeat add passed flags 1, yet the entry keeps the flags it got when first added.
    EXPECT_EQ(list.entries[5].flags, 0) << "decided when first met";
    RecordFree(&list);
}

// Every damaged list is refused whole, with its reason, and leaves nothing.
TEST_F(UninstallTest, ADamagedListIsRefusedNeverActedOn) {
    const std::string text = M "PRODUCT NAME:Widget\r\n";
    const std::string program = "MZ";
    auto build = [&](InstallRecord* list) {
        Bytes file(program.size() + UninstallerRecordSize(static_cast<int>(text.size()), list));
        std::memcpy(file.data(), program.data(), program.size());
        UninstallerRecordFill(file.data(), static_cast<uint32_t>(program.size()), text.data(),
                              static_cast<int>(text.size()), list);
        return file;
    };
    // Reseals the list's CRC-32 after a change, as a deliberate forgery would.
    auto reseal = [](Bytes file) {
        // The footer starts 16 bytes from the end. Its first four bytes are the list's length, and
        // the list ends where the footer begins. The next four are the list's CRC-32, low byte
        // first. Resealing leaves only the rules of each entry to refuse a case.
        size_t footer = file.size() - 4 - 12;
        uint32_t length = file[footer] | file[footer + 1] << 8 | file[footer + 2] << 16 | uint32_t(file[footer + 3]) << 24;
        uint32_t crc = Crc32(file.data() + footer - length, static_cast<int>(length));
        for (int i = 0; i < 4; ++i) file[footer + 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
        return file;
    };
    // The replacement is copied over the first match without resizing. Every pair below has equal
    // lengths, so no neighbouring bytes are disturbed.
    auto replace = [](Bytes file, const std::string& from, const std::string& to) {
        auto at = std::search(file.begin(), file.end(), from.begin(), from.end());
        EXPECT_NE(at, file.end()) << from;
        if (at != file.end()) std::copy(to.begin(), to.end(), at);
        return file;
    };
    InstallRecord list = SampleList();
    const Bytes good = build(&list);
    RecordFree(&list);

    Bytes flipped = good;
    // The flipped bit lies 20 bytes past the script text and the four bytes before it, inside the
    // list. The list is not resealed, so its CRC no longer matches.
    flipped[program.size() + 4 + text.size() + 20] ^= 0x01;
    Bytes long_length = good;
    // Setting the length's third byte to 0x7F makes it at least 0x7F0000, which is 8,323,072 bytes
    // and far more than this file holds.
    long_length[good.size() - 16 + 2] = 0x7F;
    struct Case {
        const char* name;
        Bytes file;
        const char* line;
    };
    const Case kCases[] = {
        {"a flipped bit", flipped, "Uninstall record damaged (checksum)\n"},
        {"a list longer than the file", long_length, "Uninstall record damaged (size)\n"},
        {"a relative path", reseal(replace(good, "C:\\50%\\App\\a.txt", "..\\50%\\App\\a.txt")),
         "Uninstall record damaged (path)\n"},
        {"a step up", reseal(replace(good, "C:\\50%\\App\\a.txt", "C:\\5\\..\\..\\a.txt")),
         "Uninstall record damaged (path)\n"},
        {"an unknown kind", reseal(replace(good, std::string("\x01\x00\x04\x00", 4), std::string("\x07\x00\x04\x00", 4))),
         "Uninstall record damaged (entry)\n"},
        {"an install folder that is no path", reseal(replace(good, "C:\\50%\\App\\\x03", "relative\\x\\\x03")),
         "Uninstall record damaged (install folder)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(UninstallRecordParse(c.file.data(), static_cast<uint32_t>(c.file.size()), &script_, &list_), 0);
        EXPECT_EQ(script_, nullptr);
        EXPECT_EQ(list_.count, 0);
        EXPECT_EQ(list_.entries, nullptr);
        EXPECT_EQ(log.Text(), c.line);
    }
}

// A program as a signer leaves it: PE32 headers whose security directory
// names one certificate that ends the file, its length a multiple of 8.
Bytes SignedProgram() {
    // Offset 0x3C holds the PE header's position, 0x80. The 20-byte file header follows the 4-byte
    // signature, and byte 16 of it gives the optional header's size. The optional header starts at
    // pe + 24, and its magic 0x10B, low byte first, marks PE32.
    Bytes file(0x400, 0);
    file[0] = 'M';
    file[1] = 'Z';
    const uint32_t pe = 0x80;
    file[0x3C] = pe;
    std::memcpy(&file[pe], "PE\0\0", 4);
    file[pe + 4 + 16] = 224;  // the optional header's size
    const uint32_t optional = pe + 24;
    file[optional] = 0x0B;  // PE32
    file[optional + 1] = 0x01;
    // The data directories start at optional + 96, eight bytes each. Entry 4 is the security
    // directory, whose first word is a file offset, here 0x400, and whose second is its size, 40.
    file[optional + 92] = 16;  // data directories
    const uint32_t certificate = static_cast<uint32_t>(file.size());
    // The certificate begins with its own length and two 16-bit fields. Its 40 bytes keep the file
    // a multiple of 8.
    Bytes blob(40, 0xAB);  // length 8 + 32 bytes of signature
    blob[0] = 40;
    blob[1] = blob[2] = blob[3] = 0;
    blob[4] = 0x00;
    blob[5] = 0x02;  // revision
    blob[6] = 0x02;  // PKCS#7
    file.insert(file.end(), blob.begin(), blob.end());
    const uint32_t security = optional + 96 + 4 * 8;
    for (int i = 0; i < 4; ++i) file[security + i] = static_cast<uint8_t>(certificate >> (8 * i));
    file[security + 4] = 40;
    return file;
}

uint32_t Le32At(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A signed uninstaller's record goes into its certificate table: the table
// and the certificate grow by it, the file stays 8-byte aligned, the checksum
// is made anew, and the record reads back. An unsigned program is left alone.
TEST_F(UninstallTest, ASignedUninstallersRecordLiesWithinItsCertificateTable) {
    const std::string text = M "COMPANY NAME:Acme\r\n" M "PRODUCT NAME:Widget\r\n";
    InstallRecord list = SampleList();
    const uint32_t record = UninstallerRecordSize(static_cast<int>(text.size()), &list);
    for (bool signed_program : {true, false}) {
        SCOPED_TRACE(signed_program ? "signed" : "not signed");
        // The unsigned program is 0x428 bytes long, the same as the signed one's 0x400 + 40.
        Bytes file = signed_program ? SignedProgram() : Bytes(0x428, 'M');
        const uint32_t program = static_cast<uint32_t>(file.size());
        // The padding goes before the record. The expectations show it is 0 for an unsigned
        // program.
        const uint32_t padding = UninstallerRecordPadding(file.data(), program, record);
        EXPECT_EQ(padding != 0 || (program + record) % 8 == 0, true);
        if (!signed_program) {
            EXPECT_EQ(padding, 0u);
        }
        file.resize(program + padding + record, 0);
        UninstallerRecordFill(file.data(), program + padding, text.data(), static_cast<int>(text.size()), &list);
        // Sealing reports 1 only for the program that has a security directory.
        EXPECT_EQ(UninstallerRecordSeal(file.data(), program, static_cast<uint32_t>(file.size())),
                  signed_program ? 1 : 0);
        if (signed_program) {
            const uint32_t security = 0x80 + 24 + 96 + 4 * 8;
            EXPECT_EQ(file.size() % 8, 0u);
            // After sealing, the certificate table grows to cover the padding and the record, so
            // that offset plus size reaches the end of the file.
            EXPECT_EQ(Le32At(file, security) + Le32At(file, security + 4), file.size()) << "the table ends the file";
            EXPECT_EQ(Le32At(file, 0x400), file.size() - 0x400) << "the certificate's own length";
            // The checksum is the optional header's word at offset 64, which SignedProgram left at
            // 0.
            EXPECT_NE(Le32At(file, 0x80 + 24 + 64), 0u) << "the checksum";
        }
        ASSERT_EQ(UninstallRecordParse(file.data(), static_cast<uint32_t>(file.size()), &script_, &list_), 1);
        EXPECT_EQ(std::string(script_->data, script_->size), text);
        EXPECT_EQ(list_.count, list.count);
        ScriptFree(&script_);
        RecordFree(&list_);
    }
    RecordFree(&list);
}

TEST(PathRules, NamesThatLeaveTheirFolderAndFoldersThatHoldAPath) {
    struct Leaves {
        const char* name;
        int leaves;
    };
    const Leaves kNames[] = {
        {"readme.txt", 0}, {"docs\\guide.txt", 0}, {"..txt", 0}, {"a..b\\c", 0}, {".\\x", 0},
        {"..\\..\\sub\\x.txt", 1}, {"docs\\..\\..\\x", 1}, {"docs/../x", 1}, {"\\Windows\\x", 1},
        {"/etc/x", 1}, {"C:x", 1}, {"D:\\x", 1}, {"\\\\server\\share\\x", 1}, {"docs\\.. \\x", 1},
        {"docs\\...\\x", 1}, {"..", 1},
    };
    for (const Leaves& c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathLeavesFolder(c.name), c.leaves);
    }
    struct Within {
        const char* path;
        const char* folder;
        int within;
    };
    const Within kPaths[] = {
        {"C:\\App\\a.txt", "C:\\App\\", 1}, {"C:\\App", "C:\\App\\", 1}, {"c:\\app\\x", "C:\\App", 1},
        {"C:\\App2\\a.txt", "C:\\App\\", 0}, {"C:\\Ap", "C:\\App", 0}, {"C:\\App\\x", "", 0},
    };
    for (const Within& c : kPaths) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(PathIsWithin(c.path, c.folder), c.within);
    }
}

// The finder of the tests: the registry path it was asked with, and a fixed
// folder.
std::string asked_registry_path;
// FixedFolder records the registry path the plan asked with and always answers C:\Prod\.
int FixedFolder(const Script* script, char* path) {
    asked_registry_path = script->registry_path;
    std::strcpy(path, "C:\\Prod\\");
    return 1;
}
// NoFolder answers with an empty path and 0, as when no install folder can be found.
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
    // $4tmp.txt is listed with its folder expanded, so only its ending is fixed.
    EXPECT_EQ(files[2].substr(files[2].size() - 7), "tmp.txt");
    // $3 and $5 names are skipped and logged, not guessed at.
    EXPECT_EQ(list(plan->skipped), (std::vector<std::string>{"$3setup.ini", "$5here.txt"}));
    EXPECT_EQ(list(plan->groups), (std::vector<std::string>{"Acme\\Widget"}));
    // The item added before CREATE GROUP has no group prefix. The one added after it goes under
    // Acme\Widget.
    EXPECT_EQ(list(plan->links), (std::vector<std::string>{"Loose.lnk", "Acme\\Widget\\Read me.lnk"}));
    std::vector<std::string> components = list(plan->components);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0], "C:\\Prod\\lib\\comp.dll");
    // OLE:UNREGISTER adds nothing, and the lower-case register keyword is still read as
    // registering.
    EXPECT_EQ(components[1].substr(components[1].size() - 7), "sys.dll");
    // The File Count of 5 includes the two skipped names. Install Path shows the folder found,
    // with the script's INSTALL DIR in brackets.
    EXPECT_EQ(log.Text(), "Skipped '$3setup.ini': its folder is not known now\n"
                          "Skipped '$5here.txt': its folder is not known now\n"
                              "Company Name   : Acme\nProduct Name   : Widget\nFile Count     : 5\n"
                              "Install Path   : C:\\Prod\\ [Widget\\]\n");

    char key[EXPAND_PATH_SIZE];
    ASSERT_EQ(UninstallEntryKey(script_, key), 1);
    EXPECT_STREQ(key, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Widget");
}

// The uninstaller reads every keyword through the keyword table: each of its
// handlers, its own or a stepping one, ends on the last argument the table
// gives the keyword, so that the next command is found where the installer
// found it.
TEST_F(UninstallTest, EveryHandlerReadsTheArgumentsTheKeywordTableGives) {
    ScriptFromText(&script_, "", 0);
    ASSERT_EQ(UninstallPlanRun(script_, FixedFolder), 1);
    for (const Command& entry : CommandTable) {
        SCOPED_TRACE(entry.keyword);
        CommandHandler handler = UninstallHandler(entry.keyword);
        ASSERT_NE(handler, nullptr);
        std::string arguments;
        int last_end = 0;  // offset of the byte that ends the last argument the table gives
        // For two arguments the text is "v0", separator, "v1", separator, "extra". last_end is 5,
        // the offset of the separator after "v1", so the handler must consume 5 or 6 bytes.
        for (int i = 0; i < entry.count; ++i) {
            arguments += "v" + std::to_string(i);
            last_end = static_cast<int>(arguments.size());
            arguments += '\x16';
        }
        arguments += "extra\r\n";
        int consumed = 0;
        handler(script_, arguments.c_str(), &consumed);
        // A handler stops on the byte that ends its last argument or just past it.
        EXPECT_GE(consumed, last_end);
        // A keyword with no arguments must consume nothing.
        EXPECT_LE(consumed, entry.count ? last_end + 1 : 0);
    }
    // A keyword missing from the table has no handler.
    EXPECT_EQ(UninstallHandler("REMOVE ALL"), nullptr);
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
        // Either case stops the plan. The reason goes to the log, and no message box is raised.
        EXPECT_EQ(UninstallPlanRun(script_, c.finder), 0);
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        EXPECT_TRUE(boxes.Boxes().empty()) << "the uninstaller tells of a damaged record itself";
        ScriptFree(&script_);
    }
}

}  // namespace
