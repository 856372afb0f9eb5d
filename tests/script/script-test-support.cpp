// Test helpers of the script engine. Both box hooks are installed before the
// first test runs, so no test, and no child of a death test, ever waits for a
// click on a real message box.
#include "script-test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "bramble-core.h"
#include "platform-shell.h"
#include "platform.h"

namespace {

struct Recorded {
    std::vector<BoxShown> boxes;
    int answer = 0;  // 0: the box's first button
};
Recorded recorded;

// Fatal reports go to standard error, where the death tests look for them.
void FatalBox(const char* text, const char* caption) {
    std::fprintf(stderr, "BOX %s: %s", caption, text);
    std::fflush(stderr);
}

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
        PlatformSetFatalBoxHook(FatalBox);
        ShellSetBoxHook(AnswerBox);
    }
};
testing::Environment* const kHooks = testing::AddGlobalTestEnvironment(new HookEnvironment);

std::string ProgramName() {
    const auto& argv = testing::internal::GetArgvs();
    std::string program = argv.empty() ? "script" : argv[0];
    size_t cut = program.find_last_of("/\\");
    if (cut != std::string::npos) program = program.substr(cut + 1);
    return program;
}

// The command line of a program in the scratch folder, so that the log lands there.
std::string ScratchProgram() { return "\"" + ScratchDir() + "setup.exe\""; }

}  // namespace

std::string ScratchDir() {
    static const std::string dir = [] {
        std::string path = testing::TempDir() + "bramble-" + ProgramName() + "-scratch";
#ifdef _WIN32
        std::string command = "mkdir \"" + path + "\" 2>nul";
        std::system(command.c_str());
        return path + "\\";
#else
        std::string command = "mkdir -p '" + path + "'";
        if (std::system(command.c_str()) != 0) return std::string("./");
        return path + "/";
#endif
    }();
    return dir;
}

std::string ReadText(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rt");
    if (!file) return "<missing>";
    std::string text;
    char chunk[1024];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

LogCapture::LogCapture() : path_(ScratchDir() + "script.log") {
    DebugInitFrom(ScratchProgram().c_str(), "script.log", LOG_FILE);
}

LogCapture::~LogCapture() {
    DebugRemove();
    DebugInitFrom(ScratchProgram().c_str(), "script.log", 0);  // logging off again
    DebugRemove();
}

std::string LogCapture::Text() const { return ReadText(path_); }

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

std::string RunFatal(const std::function<void()>& body, const char* box_pattern) {
    const std::string log = ScratchDir() + "fatal.log";
    std::remove(log.c_str());
    EXPECT_EXIT(
        {
            DebugInitFrom(ScratchProgram().c_str(), "fatal.log", LOG_FILE);
            body();
        },
        testing::ExitedWithCode(1), box_pattern);
    return ReadText(log);
}
