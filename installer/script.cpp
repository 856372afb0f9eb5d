// The script loader and executor. The text stays in memory as read, with one
// zero byte after it, and is scanned in place: each 0x16 opens a command whose
// keyword runs to its ':', and the keyword's handler reads the arguments that
// follow. Nothing here ever reads beyond that zero byte.
#include "script.h"


#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "ffs.h"
#include "problem.h"

namespace {

// Allocations and the module's own positions name this file as the log shows it.
constexpr const char* kScriptFile = "script.c";

// The temporary directory of a font path: at most 144 characters of it.
constexpr int kFontDirectoryLength = 144;
constexpr int kFontPathSize = 320;

struct ScriptState {
    ScriptFontRemover font_remover = nullptr;  // set by the module that adds fonts
};
ScriptState script_state;

// A zero-filled Script with room for size bytes of text and the zero byte.
Script* ScriptAllocate(int size) {
    auto* script = static_cast<Script*>(MemoryAlloc(sizeof(Script), kScriptFile, __LINE__));
    script->data = static_cast<char*>(MemoryAlloc(size + 1, kScriptFile, __LINE__));
    script->size = size;
    script->cursor = script->data;
    return script;
}

void LogSummary(const Script* script) {
    LogPrintf("Company Name   : %s\n", script->company_name);
    LogPrintf("Product Name   : %s\n", script->product_name);
    LogPrintf("File Count     : %d\n", script->file_count);
    LogPrintf("Install Path   : %s [%s]\n", script->install_path, script->install_dir);
}

}  // namespace

int ScriptLoad(Script** result, const char* entry_name) {
    CheckPointer(result);
    CheckPointer(entry_name);
    uint32_t size = 0;
    if (!FfsGetSize(entry_name, &size)) return 0;
    // The text, its zero byte and every offset into it stay within an int.
    if (size >= static_cast<uint32_t>(MEMORY_MAXIMUM)) return 0;
    Script* script = ScriptAllocate(static_cast<int>(size));
    if (!FfsLoad(entry_name, script->data, size)) {
        ScriptFree(&script);
        return 0;
    }
    *result = script;
    return 1;
}

int ScriptFromText(Script** result, const char* text, int size) {
    CheckPointer(result);
    CheckPointer(text);
    SetSourcePos(kScriptFile, __LINE__);
    Assert(size >= 0 && size < MEMORY_MAXIMUM, "Script text size %d\n", size);
    Script* script = ScriptAllocate(size);
    for (int i = 0; i < size; ++i) script->data[i] = text[i];
    *result = script;
    return 1;
}

int ScriptNextCommand(const char* position, const char* end, ScriptCommand* command) {
    CheckPointer(position);
    CheckPointer(end);
    CheckPointer(command);
    while (position < end && *position != COMMAND_MARK) ++position;  // free text between commands
    if (position >= end) return 0;
    command->mark = position;

    // The keyword: up to its ':', 39 characters, or the end of the text.
    const char* at = position + 1;
    int length = 0;
    while (at < end && *at != ':' && length < SCRIPT_KEYWORD_SIZE - 1) command->keyword[length++] = *at++;
    command->keyword[length] = '\0';
    // The arguments start one byte past what stopped the keyword; a keyword
    // cut by the end of the text has no arguments but the zero byte, so the
    // readers find them empty.
    command->arguments = at < end ? at + 1 : end;
    return 1;
}

const char* ScriptResume(const ScriptCommand& command, int consumed, const char* end) {
    // One byte beyond what the handler consumed: past the LF of a CR LF line
    // end. Never beyond the end, never backwards.
    long long next = (command.arguments - command.mark) + static_cast<long long>(consumed) + 1;
    if (next > end - command.mark) next = end - command.mark;
    if (next < 1) next = 1;
    return command.mark + next;
}

int ScriptRun(Script* script, ShellWindow window) {
    CheckPointer(script);
    script->window = window;
    const char* const end = script->data + script->size;
    const char* position = script->cursor;

    ScriptCommand command;
    while (ScriptNextCommand(position, end, &command)) {
        script->cursor = command.mark;
        if (!CommandExists(command.keyword)) {
            LogPrintf("Unknown script command '%s'\n", command.keyword);
            ShowProblem("Installation script corrupted!", nullptr);
            return 0;
        }

        int consumed = 0;
        if (CommandDispatch(command.keyword, script, command.arguments, &consumed)) {
            position = ScriptResume(command, consumed, end);
            continue;
        }

        if (StrEqualNoCase(command.keyword, "BREAK")) {
            script->cursor = command.arguments;  // the next run resumes after the BREAK
            LogPrintf("Break Encountered\n");
            return 1;
        }
        LogPrintf("Command Failed '%s'\n", command.keyword);
        return 0;  // the cursor stays on the failed command's 0x16
    }

    script->cursor = end;
    LogSummary(script);
    // The installation is complete: the main window's WM_DESTROY ends the
    // installer's message loop.
    if (window) ShellWindowDestroy(window);
    return 1;
}

int ScriptFree(Script** pointer) {
    CheckPointer(pointer);
    Script* script = *pointer;
    if (!script) return 1;

    if (script->string_count > 0)
        MemoryFree(&script->strings, script->string_count * static_cast<int>(sizeof(TextItem)), kScriptFile,
                   __LINE__);

    if (script->font_count > 0) {
        for (int i = 0; i < script->font_count; ++i) {
            const char* name = script->fonts[i].name;
            char path[kFontPathSize] = {};
            ShellFolder(SHELL_FOLDER_PRIVATE, path, kFontDirectoryLength + 1);
            int length = StrLen(path);
            for (int n = 0; name[n] && length < kFontPathSize - 1; ++n) path[length++] = name[n];
            path[length] = '\0';
            int removed = script_state.font_remover ? script_state.font_remover(path) : 0;
            if (!removed) LogPrintf("Unable to remove font '%d' '%s'\n", i, name);
        }
        MemoryFree(&script->fonts, script->font_count * static_cast<int>(sizeof(FontEntry)), kScriptFile, __LINE__);
    }

    MemoryFree(&script->data, script->size + 1, kScriptFile, __LINE__);
    MemoryFree(pointer, static_cast<int>(sizeof(Script)), kScriptFile, __LINE__);
    return 1;
}

ScriptFontRemover ScriptSetFontRemover(ScriptFontRemover remover) {
    ScriptFontRemover previous = script_state.font_remover;
    script_state.font_remover = remover;
    return previous;
}
