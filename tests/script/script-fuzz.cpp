// Fuzz target: arbitrary script texts through the executor with every handler
// that runs without a window (the settings, BREAK, the display commands and
// the text dialogs, which find no archive), run as the installer runs them:
// again after each pause, and once more after a failure (the retry). Every
// byte of the text is a candidate command mark, keyword or argument, so the
// scanner, the argument readers and their bounds all meet hostile input.
// The same bytes also go through the joining of a dialog's text lines. Leaks
// are failures too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "background.h"
#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "dialogs.h"
#include "platform-shell.h"
#include "script.h"

namespace {

// No box waits for a click while fuzzing.
int Silent(const char*, const char*, unsigned) { return SHELL_ANSWER_NO; }

int baseline_blocks = 0;  // blocks of the keyword table

// A dialog that no one sees: accepted.
int Accept(int, const TextDialogParams*) { return 1; }

// A heap limit well below the installer's, so that a STRING or FONT with a
// huge ID is refused by the same check without tying up gigabytes.
constexpr int kFuzzHeapLimit = 16 << 20;

bool Ready() {
    MemoryInit(kFuzzHeapLimit, 0);
    TextDialogSetHook(Accept);
    ShellSetBoxHook(Silent);
    CommandsInit();
    baseline_blocks = MemoryGetStatistics().blocks;
    return true;
}

// STRING and FONT end the program for an ID below 1, by design. Inputs where
// any command mark opens one of them with such an ID are left out (a superset
// of what the executor would reach).
bool HasFatalId(const char* text, const char* end) {
    for (const char* at = text; at < end; ++at) {
        if (*at != COMMAND_MARK) continue;
        char keyword[SCRIPT_KEYWORD_SIZE];
        int length = 0;
        const char* k = at + 1;
        while (k < end && *k != ':' && length < SCRIPT_KEYWORD_SIZE - 1) keyword[length++] = *k++;
        keyword[length] = '\0';
        const CommandNode* command = CommandFind(keyword, nullptr);
        if (!command || (command->handler != HandleString && command->handler != HandleFont)) continue;
        char id[BACKGROUND_ARGUMENT_SIZE];
        int consumed = 0;
        ArgReadLine(k < end ? k + 1 : end, id, &consumed);
        if (ArgInteger(id) < 1) return true;
    }
    return false;
}

// The joined text is never longer, and joining in place gives the same.
void JoinLines(const uint8_t* data, size_t size) {
    std::vector<char> source(data, data + size);
    source.push_back('\0');
    std::vector<char> separate(size + 1, '\x7f');
    TextJoinLines(source.data(), separate.data());
    TextJoinLines(source.data(), source.data());
    if (std::strlen(separate.data()) > size) std::abort();
    if (std::strcmp(separate.data(), source.data()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size > 1 << 20) return 0;

    JoinLines(data, size);

    Script* script = nullptr;
    ScriptFromText(&script, reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (HasFatalId(script->data, script->data + script->size)) {
        ScriptFree(&script);
        return 0;
    }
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
