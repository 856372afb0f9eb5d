// Fuzz target: arbitrary script texts through the executor with the settings
// handlers and BREAK, run as the installer runs them: again after each pause,
// and once more after a failure (the retry). Every byte of the text is a
// candidate command mark, keyword or argument, so the scanner, the argument
// readers and their bounds all meet hostile input. Leaks are failures too.
#include <cstdint>
#include <cstdlib>

#include "bramble-core.h"
#include "command.h"
#include "platform-shell.h"
#include "script.h"

namespace {

// No box waits for a click while fuzzing.
int Silent(const char*, const char*, unsigned) { return SHELL_ANSWER_NO; }

int baseline_blocks = 0;  // blocks of the keyword table

bool Ready() {
    MemoryInit(MEMORY_MAXIMUM, 0);
    ShellSetBoxHook(Silent);
    CommandsInit();
    baseline_blocks = MemoryGetStatistics().blocks;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size > 1 << 20) return 0;

    Script* script = nullptr;
    ScriptFromText(&script, reinterpret_cast<const char*>(data), static_cast<int>(size));
    const char* const end = script->data + script->size;
    // Each pause moves the cursor forward, so this ends within size + 1 runs.
    for (size_t run = 0; run <= size + 1; ++run) {
        const char* before = script->cursor;
        if (!ScriptRun(script, nullptr)) {
            ScriptRun(script, nullptr);  // the retry meets the same command
            break;
        }
        if (script->cursor == end) break;
        if (script->cursor <= before) std::abort();  // a pause that does not advance
    }
    if (script->cursor < script->data || script->cursor > end) std::abort();
    ScriptFree(&script);
    if (MemoryGetStatistics().blocks != baseline_blocks) std::abort();
    return 0;
}
