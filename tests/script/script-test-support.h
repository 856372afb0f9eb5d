// Helpers of the script engine's tests: the debug log written to a scratch
// folder and read back, message boxes answered and recorded instead of shown,
// and a child-process run for code that must end through Abort.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A folder of this test program's own under the system's temporary folder,
// ending in a path separator.
std::string ScratchDir();

// The whole file in text mode (CR LF read as "\n"); "<missing>" when absent.
std::string ReadText(const std::string& path);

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

// Runs body in a child process with the log on and expects exit code 1 with
// box_pattern (a GoogleTest regex) in the fatal box the child shows. Returns
// the child's log.
std::string RunFatal(const std::function<void()>& body, const char* box_pattern);
