// The installer's dialogs: the text dialogs of MESSAGE and AGREEMENT (a text
// file from the archive, its paragraphs joined for the edit control to wrap),
// their command handlers, and the modeless progress window of long copies.
#pragma once

#include "script.h"

// Bytes of a text dialog's caption, terminator included; longer ones are cut.
constexpr int TEXT_DIALOG_TITLE_SIZE = 80;

// Bytes of the archive name argument of MESSAGE and AGREEMENT.
constexpr int TEXT_DIALOG_NAME_SIZE = SCRIPT_PATH_SIZE;

// What a text dialog is created with.
struct TextDialogParams {
    char title[TEXT_DIALOG_TITLE_SIZE];  // caption of the dialog
    const char* text;                    // the loaded, terminated text (owned by TextDialogRun)
    int size;                            // bytes of the loaded file
    int edit_id;                         // the control that shows the text
};

// MESSAGE: the text in dialog 1003 under text or "Welcome..."; 1 for
// "Continue", 0 for "Exit Setup" or a text that cannot be loaded. Empties text.
int HandleMessage(Script* script, const char* arguments, int* consumed);

// AGREEMENT: the text in dialog 1002 under text or "End User Agreement...";
// 1 for "I Accept", 0 for every other way out. Empties text.
int HandleAgreement(Script* script, const char* arguments, int* consumed);

// Loads the archive entry name, joins its lines and shows it in the modal
// dialog template_id (control edit_id) owned by owner, under caption (cut to
// 79 characters). Returns the dialog's result (1 accepted, 0 refused), or 0
// with a log line when the entry is missing, unreadable or too large.
int TextDialogRun(ShellWindow owner, const char* caption, const char* name, int template_id, int edit_id);

// Copies the terminated source to destination (which may be source itself),
// joining each line break of two control bytes between printable bytes into
// one space: the lines of a CR LF paragraph run together, an empty line stays.
// Never looks past the terminator. Returns 1.
int TextJoinLines(const char* source, char* destination);

// Shows the dialog of a text: the Win32 dialog from its template, or on POSIX
// the caption and text on standard error, answered with the first button (1).
int TextDialogShow(ShellWindow owner, int template_id, const TextDialogParams* params);

// The one seam for tests: a hook that answers every text dialog instead of
// showing it. Null restores the real dialogs. Returns the previous hook.
using TextDialogHook = int (*)(int template_id, const TextDialogParams* params);
TextDialogHook TextDialogSetHook(TextDialogHook hook);
