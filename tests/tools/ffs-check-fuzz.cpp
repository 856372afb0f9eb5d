// Fuzz target: arbitrary script texts through the script checker and the
// preview's run of the display handlers. Every byte is a candidate command
// mark, keyword or argument; the checker must report whatever it finds
// without reading past the text, and the preview must draw whatever the
// checker lets through (the command line previews only scripts without
// errors, so a text with errors stops here as it does there).
#include <cstdint>
#include <string>

#include "bramble-core.h"
#include "ffs-check.h"
#include "ffs-preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (MemoryInit(16 << 20, 0), true);
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckResult check;
    // No folder of that name: every file the script names is missing.
    CheckScript(text, "/nonexistent-fuzz-folder", "install.dat", &check);
    if (check.errors > 0) return 0;
    PreviewResult preview;
    std::string error;
    PreviewRender(text, "/nonexistent-fuzz-folder", 64, 48, &preview, &error);
    return 0;
}
