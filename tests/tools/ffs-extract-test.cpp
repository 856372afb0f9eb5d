// ffs extract: where an entry name lands below the destination folder, and
// which names are refused because they would land outside it (or nowhere).
#include "ffs-extract.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtractTest, NamesLandBelowTheFolderOrAreRefused) {
    struct Case {
        const char* name;
        const char* relative;  // "" when refused
        const char* reason;    // part of the refusal
    };
    const Case kCases[] = {
        {"readme.txt", "readme.txt", ""},
        {"docs\\guide.txt", "docs/guide.txt", ""},
        {"data/templates/daily.qwn", "data/templates/daily.qwn", ""},
        {"..readme", "..readme", ""},  // dots inside a part are a name
        {"a..b\\c", "a..b/c", ""},
        {"", "", "empty"},
        {"/etc/passwd", "", "absolute"},
        {"\\Windows\\win.ini", "", "absolute"},
        {"C:\\autoexec.bat", "", "drive"},
        {"C:autoexec.bat", "", "drive"},
        {"readme.txt:hidden", "", "stream"},
        {"..\\..\\escape.txt", "", "'..'"},
        {"docs\\..\\..\\escape.txt", "", "'..'"},
        {"docs/..", "", "'..'"},
        {"docs\\... \\x", "", "'..'"},  // Windows reads "... " as ".."
        {".", "", "'.'"},
        {"docs\\\\guide.txt", "", "empty part"},
        {"docs\\", "", "empty part"},
        {"line\nbreak", "", "control"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string relative = "unchanged", reason;
        int accepted = ExtractRelativePath(c.name, &relative, &reason);
        EXPECT_EQ(accepted, *c.relative ? 1 : 0);
        if (accepted) {
            EXPECT_EQ(relative, c.relative);
        } else {
            EXPECT_EQ(relative, "unchanged");
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

}  // namespace
