// Test helpers of the script engine. The message-box hook is installed before
// the first test runs (the fatal-box hook comes with test-support), so no test,
// and no child of a death test, ever waits for a click on a real box.
#include "script-test-support.h"

#include "test-support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bramble-core.h"
#include "platform-shell.h"

namespace {

struct Recorded {
    std::vector<BoxShown> boxes;
    int answer = 0;  // 0: the box's first button
};
Recorded recorded;

int AnswerBox(const char* text, const char* caption, unsigned style) {
    recorded.boxes.push_back({text ? text : "", caption ? caption : "", style});
    if (recorded.answer) return recorded.answer;
    return style == SHELL_BOX_YES_NO ? SHELL_ANSWER_YES : SHELL_ANSWER_OK;
}

// Installed before the first test (after every static initialiser has run,
// so no module's own state can reset them).
class HookEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ShellSetBoxHook(AnswerBox);
    }
};
testing::Environment* const kHooks = testing::AddGlobalTestEnvironment(new HookEnvironment);

}  // namespace

BoxRecorder::BoxRecorder(int answer) {
    recorded.boxes.clear();
    recorded.answer = answer;
}

BoxRecorder::~BoxRecorder() {
    recorded.boxes.clear();
    recorded.answer = 0;
}

const std::vector<BoxShown>& BoxRecorder::Boxes() const { return recorded.boxes; }

void BoxRecorder::SetAnswer(int answer) { recorded.answer = answer; }
