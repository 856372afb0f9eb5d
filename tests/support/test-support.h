// Helpers shared by the test programs: a scratch folder per test program,
// whole-file reads, a capture of the debug log, and a child-process run of
// code that must end through Abort or a failing Assert.
#pragma once

#include <functional>
#include <string>

// A folder of this test program's own under the system's temporary folder,
// ending in a path separator.
std::string ScratchDir();

// The whole file in text mode (CR LF read as "\n"); "<missing>" when it does
// not exist.
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);

// The command line of a program that lives in the scratch folder, so that the
// log lands there.
std::string ScratchProgram();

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

// Runs body in a child process with the log file on (LOG_FILE, log beside
// ScratchProgram()) and expects exit code 1 with box_pattern (a GoogleTest
// regex without brackets or parentheses) in the box the child shows. Returns
// the child's log file. On Windows the child runs the test again from its
// start (skipping the other death tests), so checks around RunFatal must never
// throw or end the process.
std::string RunFatal(const std::function<void()>& body, const char* box_pattern, unsigned flags = 2);
