// The script reference against the keyword table: every keyword has one
// entry whose argument table gives each argument's name, kind and limit as
// the table does, and whose example line has the keyword's argument count;
// ffs help finds each entry and no other.
#include "ffs-help.h"

#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "bramble-str.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The cells of a Markdown table row, trimmed.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    size_t at = 1;
    for (size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) {
        std::string cell = row.substr(at, bar - at);
        size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

TEST(HelpTest, EveryKeywordHasAnEntryThatMatchesTheTable) {
    const std::string page = HelpReference();
    for (const Command& row : CommandTable) {
        SCOPED_TRACE(row.keyword);
        std::string entry;
        ASSERT_EQ(HelpEntry(page, row.keyword, &entry), 1);
        std::vector<std::string> lines = Lines(entry);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("### ") + row.keyword);

        // The argument rows: "| N | name | kind | LIMIT characters | default |".
        std::vector<std::vector<std::string>> arguments;
        std::string example;
        for (const std::string& line : lines) {
            std::vector<std::string> cells = Cells(line);
            if (line.rfind("| ", 0) == 0 && cells.size() == 5 && std::atoi(cells[0].c_str()) > 0)
                arguments.push_back(cells);
            if (line.rfind("Example: `", 0) == 0) example = line.substr(10, line.rfind('`') - 10);
        }
        ASSERT_EQ(static_cast<int>(arguments.size()), row.count);
        if (row.count == 0) {
            EXPECT_NE(entry.find("No arguments."), std::string::npos);
        }
        for (int i = 0; i < row.count; ++i) {
            SCOPED_TRACE(row.args[i].what);
            EXPECT_EQ(arguments[i][0], std::to_string(i + 1));
            EXPECT_EQ(arguments[i][1], row.args[i].what);
            EXPECT_EQ(arguments[i][2], HelpKindName(row.args[i].kind));
            EXPECT_EQ(arguments[i][3], std::to_string(row.args[i].limit) + " characters");
            EXPECT_FALSE(arguments[i][4].empty());
        }

        // The example is one command of this keyword with its arguments.
        std::string prefix = std::string("\\x16") + row.keyword + ":";
        ASSERT_EQ(example.rfind(prefix, 0), 0u) << example;
        int separators = 0;
        for (size_t at = prefix.size(); (at = example.find("\\x16", at)) != std::string::npos; at += 4) ++separators;
        EXPECT_EQ(separators, row.count > 0 ? row.count - 1 : 0) << example;
        EXPECT_NE(entry.find("- Fails:"), std::string::npos);
    }
}

TEST(HelpTest, EveryEntryOfThePageIsAKeyword) {
    std::set<std::string> keywords;
    for (const Command& row : CommandTable) keywords.insert(row.keyword);
    int entries = 0;
    for (const std::string& line : Lines(HelpReference())) {
        if (line.rfind("### ", 0) != 0) continue;
        ++entries;
        EXPECT_EQ(keywords.count(line.substr(4)), 1u) << line;
    }
    EXPECT_EQ(entries, COMMAND_TABLE_SIZE);
}

TEST(HelpTest, FindsTheEntryOfTheKeywordItIsGiven) {
    struct Case {
        const char* asked;
        const char* heading;  // null: no entry
    };
    const Case kCases[] = {
        {"INSTALL", "### INSTALL\n"},            // not INSTALL PATH, INSTALL DIR or INSTALL SIZE
        {"install path", "### INSTALL PATH\n"},  // any letter case
        {"UNINSTALL NAME", "### UNINSTALL NAME\n"},  // the last entry, up to the end of the page
        {"INSTAL", nullptr},
        {"BREAK ", nullptr},  // a blank belongs to the keyword
    };
    const std::string page = HelpReference();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.asked);
        std::string entry;
        ASSERT_EQ(HelpEntry(page, c.asked, &entry), c.heading ? 1 : 0);
        if (!c.heading) continue;
        EXPECT_EQ(entry.rfind(c.heading, 0), 0u);
        // One entry: no other heading inside it, and its example within it.
        EXPECT_EQ(entry.find("\n#"), std::string::npos);
        EXPECT_NE(entry.find("Example: `"), std::string::npos);
    }
}

}  // namespace
