// The fixture of the front end's native tests.
#include "front-test-support.h"

#include <cstdio>

#include "background.h"
#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "test-support.h"

void FrontTest::SetUp() {
    MemoryInit(MEMORY_MAXIMUM, 0);
    CommandsInit();
    ScriptSetFontRemover(FontRemove);
    SetLimitedGraphics(0);
}

// Frees the script, the archive and the keyword table before counting, so any block still on the
// tracked heap is one the test left behind; MemoryRemove comes only after that count.
void FrontTest::TearDown() {
    ScriptFree(&script_);
    FfsRemove();
    CommandsRemove();
    EXPECT_EQ(MemoryGetStatistics().blocks, 0) << "blocks left on the tracked heap";
    MemoryRemove();
}

void FrontTest::OpenArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<PackInput> inputs;
    for (const auto& [name, contents] : files) inputs.push_back({name, {contents.begin(), contents.end()}});
    PackOptions options;
    options.method = PACK_BEST;
    options.has_stub = true;
    options.stub = {'M', 'Z', 0, 0};
    std::vector<uint8_t> bytes;
    std::vector<PackedEntry> entries;
    std::string error;
    // A failed ASSERT here returns from OpenArchive alone, so the test body goes on unless it
    // checks for a fatal failure.
    ASSERT_EQ(PackArchive(inputs, options, &bytes, &entries, &error), 1) << error;
    std::string path = ScratchDir() + "front-archive.exe";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // Closes any archive opened earlier, so FfsInit starts from no open archive.
    FfsRemove();
    ASSERT_EQ(FfsInit(path.c_str()), 1);
}

void FrontTest::Load(const std::string& text) {
    // Frees the earlier script first, so loading twice in one test leaves no block behind.
    ScriptFree(&script_);
    ScriptFromText(&script_, text.data(), static_cast<int>(text.size()));
}
