// The text dialogs on their windowless side: the joining of a text's lines,
// and MESSAGE and AGREEMENT with the dialog answered by the test hook: the
// caption that TEXT leaves for the next dialog only, the text as the dialog
// receives it, and the failures that show no dialog at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs.h"
#include "front-test-support.h"
#include "resource.h"
#include "script-test-support.h"

namespace {

TEST(TextJoinLinesTest, JoinsLineBreaksBetweenPrintableBytesOnly) {
    struct Case {
        std::string source, joined;
    };
    const Case kCases[] = {
        {"one\r\ntwo", "one two"},
        {"a paragraph\r\nruns on\r\nand on", "a paragraph runs on and on"},
        {"first\r\n\r\nsecond", "first\r\n\r\nsecond"},   // an empty line stays
        {"single\nbreak", "single\nbreak"},               // one control byte is no line break
        {"ends\r\n", "ends\r\n"},                          // nothing printable after it
        {"ends\r", "ends\r"},
        {"x\t\ty", "x y"},                                 // any two control bytes
        {"\r\nlead", "\r\nlead"},
        {"last byte printable", "last byte printable"},
        {"", ""},
        {"a\r\nb\r\n\r\nc\r\nd", "a b\r\n\r\nc d"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.source));
        std::vector<char> separate(c.source.size() + 1, '?');
        TextJoinLines(c.source.c_str(), separate.data());
        EXPECT_EQ(std::string(separate.data()), c.joined);
        std::vector<char> in_place(c.source.begin(), c.source.end());
        in_place.push_back('\0');
        TextJoinLines(in_place.data(), in_place.data());
        EXPECT_EQ(std::string(in_place.data()), c.joined);
    }
}

// One dialog the hook answered.
struct DialogSeen {
    int template_id;
    std::string title, text;
    int size, edit_id;
};
std::vector<DialogSeen> dialogs_seen;
int dialog_answer = 1;

int AnswerDialog(int template_id, const TextDialogParams* params) {
    dialogs_seen.push_back({template_id, params->title, params->text, params->size, params->edit_id});
    return dialog_answer;
}

class TextCommandTest : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        dialogs_seen.clear();
        dialog_answer = 1;
        TextDialogSetHook(AnswerDialog);
        OpenArchive({{"welcome.txt", "Hello\r\nthere.\r\n\r\nNext paragraph."}, {"licence.txt", "Terms"}});
    }
    void TearDown() override {
        TextDialogSetHook(nullptr);
        FrontTest::TearDown();
    }
};

TEST_F(TextCommandTest, TextCaptionsTheNextDialogOnly) {
    Load(M "TEXT:Read this first\r\n" M "AGREEMENT:licence.txt\r\n" M "AGREEMENT:licence.txt\r\n" M
           "MESSAGE:welcome.txt\r\n" M "TEXT:Hi\r\n" M "MESSAGE:welcome.txt\r\n");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(dialogs_seen.size(), 4u);
    EXPECT_EQ(dialogs_seen[0].title, "Read this first");
    EXPECT_EQ(dialogs_seen[0].template_id, IDD_AGREEMENT);
    EXPECT_EQ(dialogs_seen[0].edit_id, IDC_AGREEMENT_TEXT);
    EXPECT_EQ(dialogs_seen[0].text, "Terms");
    EXPECT_EQ(dialogs_seen[0].size, 5);
    EXPECT_EQ(dialogs_seen[1].title, "End User Agreement...");
    EXPECT_EQ(dialogs_seen[2].title, "Welcome...");
    EXPECT_EQ(dialogs_seen[2].template_id, IDD_MESSAGE);
    EXPECT_EQ(dialogs_seen[2].edit_id, IDC_MESSAGE_TEXT);
    EXPECT_EQ(dialogs_seen[2].text, "Hello there.\r\n\r\nNext paragraph.");
    EXPECT_EQ(dialogs_seen[2].size, 32);  // the file's size, before joining
    EXPECT_EQ(dialogs_seen[3].title, "Hi");
    EXPECT_STREQ(script_->text, "");
}

TEST_F(TextCommandTest, RefusingFailsTheCommandAndTheRetryShowsItAgain) {
    Load(M "TEXT:Terms\r\n" M "AGREEMENT:licence.txt\r\n" M "COMPANY NAME:After\r\n");
    dialog_answer = 0;
    LogCapture log;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(log.Text(), "Command Failed 'AGREEMENT'\n");
    EXPECT_STREQ(script_->text, "");  // emptied even so
    dialog_answer = 1;
    EXPECT_EQ(Run(), 1);  // the retry meets the AGREEMENT again, under its default caption
    ASSERT_EQ(dialogs_seen.size(), 2u);
    EXPECT_EQ(dialogs_seen[0].title, "Terms");
    EXPECT_EQ(dialogs_seen[1].title, "End User Agreement...");
    EXPECT_STREQ(script_->company_name, "After");
}

TEST_F(TextCommandTest, AMissingTextShowsNoDialogAndEmptiesTheCaption) {
    Load(M "TEXT:Never shown\r\n" M "MESSAGE:missing.txt\r\n");
    LogCapture log;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(log.Text(), "Unable to get size for 'missing.txt'\nCommand Failed 'MESSAGE'\n");
    EXPECT_TRUE(dialogs_seen.empty());
    EXPECT_STREQ(script_->text, "");
}

TEST_F(TextCommandTest, LongCaptionsAreCutToTheTitleBar) {
    Load(M "TEXT:" + std::string(200, 'C') + "\r\n" M "MESSAGE:welcome.txt\r\n");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(dialogs_seen.size(), 1u);
    EXPECT_EQ(dialogs_seen[0].title, std::string(79, 'C'));
}

}  // namespace
