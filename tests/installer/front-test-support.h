// The fixture of the front end's native tests: the tracked heap and the
// keyword table brought up as the installer does, an archive of the test's
// own files opened as the installer's, and scripts run from their text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script.h"

#define M "\x16"

class FrontTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Packs files (name, contents) into an archive in the scratch folder and
    // opens it as the installer's archive.
    void OpenArchive(const std::vector<std::pair<std::string, std::string>>& files);

    // Loads text as the script (freeing any earlier one); Run runs it once.
    void Load(const std::string& text);
    int Run() { return ScriptRun(script_, nullptr); }

    Script* script_ = nullptr;
};
