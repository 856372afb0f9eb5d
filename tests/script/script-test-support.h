// Helpers of the script engine's tests: the debug log written to a scratch
// folder and read back, and message boxes answered and recorded instead of
// shown.
#pragma once

#include <string>
#include <vector>

#include "test-support.h"  // ScratchDir, ReadText, RunFatal

// Turns the log on (file only) into a fresh file in the scratch folder for
// its lifetime; Text() is everything logged since.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// One message box that the test hook answered instead of showing it.
struct BoxShown {
    std::string text;
    std::string caption;
    unsigned style;
};

// Records every box and answers it with the given answer for its lifetime.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = 0);
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    const std::vector<BoxShown>& Boxes() const;
    void SetAnswer(int answer);
};
