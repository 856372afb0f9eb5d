// The tools' one writer (FileWriteAtomic): the output arrives whole through a
// temporary file that no link planted beside the output can redirect, a link
// at the output itself has its target replaced, and a failure names its
// reason and leaves nothing behind.
#include "ffs-file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "test-support.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

#ifndef _WIN32

// A fresh folder of the scratch folder.
std::string Folder(const std::string& name) {
    std::string path = ScratchDir() + name;
    std::string command = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path + "/";
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A link planted where a writer with a predictable temporary name
// (OUT.tmp<pid>, and the names around it) would open its file must not
// receive the output: the file it names keeps its bytes.
TEST(FileWriteAtomic, DoesNotFollowALinkPlantedBesideTheOutput) {
    std::string dir = Folder("planted");
    std::string victim = ScratchDir() + "planted-victim.txt";
    RemoveFile(victim);
    { std::FILE* file = std::fopen(victim.c_str(), "wb"); std::fputs("precious", file); std::fclose(file); }
    std::string out = dir + "setup.exe";
    std::vector<std::string> planted = {out + ".tmp", out + ".tmp" + std::to_string(getpid())};
    for (const std::string& name : planted) ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0) << name;

    std::string reason;
    ASSERT_EQ(FileWriteAtomic(out, Bytes("new program"), "", &reason), 1) << reason;
    EXPECT_EQ(ReadText(out), "new program");
    EXPECT_EQ(ReadText(victim), "precious");
    struct stat status;
    ASSERT_EQ(lstat(out.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    for (const std::string& name : planted) {
        ASSERT_EQ(lstat(name.c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << name;
    }
    EXPECT_EQ(Names(dir).size(), planted.size() + 1) << "a temporary file was left behind";
}

// Through a link at the output, the file it names gets the bytes and the
// link stays; the permission bits come from mode_from.
TEST(FileWriteAtomic, ReplacesTheFileALinkAtTheOutputNames) {
    std::string dir = Folder("through");
    std::string real = dir + "real.exe";
    { std::FILE* file = std::fopen(real.c_str(), "wb"); std::fputs("old", file); std::fclose(file); }
    std::string link = dir + "link.exe";
    ASSERT_EQ(symlink("real.exe", link.c_str()), 0);
    std::string stub = dir + "stub.exe";
    { std::FILE* file = std::fopen(stub.c_str(), "wb"); std::fclose(file); }
    ASSERT_EQ(chmod(stub.c_str(), 0751), 0);

    std::string reason;
    ASSERT_EQ(FileWriteAtomic(link, Bytes("new"), stub, &reason), 1) << reason;
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ReadText(real), "new");
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0751u);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.exe", "real.exe", "stub.exe"}));
}

#endif

TEST(FileWriteAtomic, SaysWhyItCannotWrite) {
    std::string out = ScratchDir() + "no-such-folder/setup.exe";
    std::string reason;
    EXPECT_EQ(FileWriteAtomic(out, Bytes("bytes"), "", &reason), 0);
    EXPECT_NE(reason.find("cannot create a temporary file beside it"), std::string::npos) << reason;
    EXPECT_FALSE(FileExists(out));
}

}  // namespace
