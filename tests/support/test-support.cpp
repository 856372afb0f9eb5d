// Test helpers shared by every test program. The fatal-box hook is installed
// when the program starts, so no test, and no child of a death test, ever shows
// a real message box that would wait for a click.
#include "test-support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "bramble-core.h"
#include "platform.h"

namespace {

void TestBox(const char* text, const char* caption) {
    std::fprintf(stderr, "BOX %s: %s", caption, text);
    std::fflush(stderr);
}
const PlatformFatalBoxHook kPreviousBox = PlatformSetFatalBoxHook(TestBox);

}  // namespace

std::string ScratchDir() {
    static const std::string dir = [] {
        // Named after the program's file name and a hash of its full path:
        // the same test built for two configurations (or in two checkouts)
        // never shares a folder, and the name's length does not grow with the
        // checkout's path, which the installer's path limits and the log's
        // line length would otherwise feel.
        const auto& argv = testing::internal::GetArgvs();
        const std::string program = argv.empty() ? "core" : argv[0];
        std::string stem = program.substr(program.find_last_of("/\\") + 1);
        stem = stem.substr(0, stem.find('.'));
        for (char& c : stem)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        uint32_t hash = 2166136261u;  // FNV-1a, 32 bits
        for (unsigned char c : program) hash = (hash ^ c) * 16777619u;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08x", static_cast<unsigned>(hash));
        std::string path = testing::TempDir() + "bramble_" + stem.substr(0, 24) + suffix;
#ifdef _WIN32
        _mkdir(path.c_str());
        return path + "\\";
#else
        mkdir(path.c_str(), 0777);
        return path + "/";
#endif
    }();
    return dir;
}

std::string ScratchProgram() { return "\"" + ScratchDir() + "setup.exe\" -debug"; }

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

bool FileExists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

LogCapture::LogCapture() : path_(ScratchDir() + "capture.log") {
    DebugInitFrom(ScratchProgram().c_str(), "capture.log", LOG_FILE);
}

LogCapture::~LogCapture() {
    DebugRemove();
    DebugInitFrom(ScratchProgram().c_str(), "capture.log", 0);  // logging off again
    DebugRemove();
}

std::string LogCapture::Text() const { return ReadText(path_); }

std::string RunFatal(const std::function<void()>& body, const char* box_pattern, unsigned flags) {
    const std::string log = ScratchDir() + "debug.log";
    RemoveFile(log);
    EXPECT_EXIT(
        {
            DebugInitFrom(ScratchProgram().c_str(), "debug.log", flags);
            body();
        },
        testing::ExitedWithCode(1), box_pattern);
    return ReadText(log);
}
