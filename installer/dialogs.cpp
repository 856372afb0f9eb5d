// The text dialogs of MESSAGE and AGREEMENT, without the window system: the
// text loaded from the archive into a buffer of its size and two bytes, its
// lines joined in place, and the caption that TEXT left for this dialog only.
#include "dialogs.h"

#include "bramble-core.h"
#include "command.h"
#include "ffs.h"
#include "resource.h"

namespace {

// The text buffer comes from the tracked heap under this name.
constexpr const char* kInstallFile = "install.c";

struct DialogState {
    TextDialogHook hook = nullptr;  // answers every text dialog when set
};
DialogState dialogs;

bool Printable(char c) { return static_cast<unsigned char>(c) >= 0x20; }

// The caption is text when TEXT set one, else the default; text is emptied
// whatever the dialog gives, so that a TEXT applies to the next dialog only.
int RunTextCommand(Script* script, const char* arguments, int* consumed, const char* default_caption,
                   int template_id, int edit_id) {
    char name[TEXT_DIALOG_NAME_SIZE];
    ArgReadLine(arguments, name, consumed);
    const char* caption = script->text[0] ? script->text : default_caption;
    int result = TextDialogRun(script->window, caption, name, template_id, edit_id);
    script->text[0] = '\0';
    return result;
}

}  // namespace

int HandleMessage(Script* script, const char* arguments, int* consumed) {
    return RunTextCommand(script, arguments, consumed, "Welcome...", IDD_MESSAGE, IDC_MESSAGE_TEXT);
}

int HandleAgreement(Script* script, const char* arguments, int* consumed) {
    return RunTextCommand(script, arguments, consumed, "End User Agreement...", IDD_AGREEMENT, IDC_AGREEMENT_TEXT);
}

int TextDialogRun(ShellWindow owner, const char* caption, const char* name, int template_id, int edit_id) {
    CheckPointer(caption);
    CheckPointer(name);
    uint32_t size = 0;
    if (!FfsGetSize(name, &size)) {
        LogPrintf("Unable to get size for '%s'\n", name);
        return 0;
    }
    // The buffer (size + 2) and the edit limit (size + 10) must fit an int
    // and the heap; a larger size can only come from a damaged archive.
    MemoryStatistics heap = MemoryGetStatistics();
    if (static_cast<long long>(size) + 64 > static_cast<long long>(heap.limit) - heap.bytes) {
        LogPrintf("Unable to load '%s'\n", name);
        return 0;
    }
    int bytes = static_cast<int>(size) + 2;
    auto* text = static_cast<char*>(MemoryAlloc(bytes, kInstallFile, __LINE__));
    int result = 0;
    if (!FfsLoad(name, text, size)) {
        LogPrintf("Unable to load '%s'\n", name);
    } else {
        text[size] = '\0';
        TextJoinLines(text, text);
        TextDialogParams params = {};
        for (int i = 0; i < TEXT_DIALOG_TITLE_SIZE - 1 && caption[i]; ++i) params.title[i] = caption[i];
        params.text = text;
        params.size = static_cast<int>(size);
        params.edit_id = edit_id;
        result = dialogs.hook ? dialogs.hook(template_id, &params) : TextDialogShow(owner, template_id, &params);
    }
    MemoryFree(&text, bytes, kInstallFile, __LINE__);
    return result;
}

int TextJoinLines(const char* source, char* destination) {
    CheckPointer(source);
    CheckPointer(destination);
    int from = 0, to = 0;
    while (source[from]) {
        char c = source[from];
        // Each look-ahead byte is read only when the one before it is not the
        // terminator, so nothing past it is ever touched.
        if (Printable(c) && source[from + 1] && !Printable(source[from + 1]) && source[from + 2] &&
            !Printable(source[from + 2]) && Printable(source[from + 3])) {
            destination[to++] = c;
            destination[to++] = ' ';
            from += 3;
            continue;
        }
        destination[to++] = c;
        ++from;
    }
    destination[to] = '\0';
    return 1;
}

TextDialogHook TextDialogSetHook(TextDialogHook hook) {
    TextDialogHook previous = dialogs.hook;
    dialogs.hook = hook;
    return previous;
}
