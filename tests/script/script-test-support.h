// Helpers of the script engine's tests: message boxes answered and recorded
// instead of shown. The log capture and the scratch folder come from
// test-support.
#pragma once

#include <string>
#include <vector>

#include "test-support.h"  // ScratchDir, ReadText, LogCapture, RunFatal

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
