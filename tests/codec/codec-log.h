// The log lines a piece of codec code writes, captured in the test program's
// scratch folder.
#pragma once

#include <string>

#include "bramble-core.h"
#include "test-support.h"

// Runs body with the log file on and returns what it logged.
template <typename Body>
std::string LoggedBy(Body body) {
    const char* kName = "codec.log";
    const std::string path = ScratchDir() + kName;
    RemoveFile(path);
    DebugInitFrom(ScratchProgram().c_str(), kName, LOG_FILE);
    body();
    DebugInitFrom(ScratchProgram().c_str(), kName, 0);
    return ReadText(path);
}
