// POSIX side of the text dialogs, for the native builds: nobody can press a
// button, so the caption and the text go to standard error and the answer is
// the dialog's first button, as with the message boxes of the shell services.
#include <cstdio>

#include "dialogs.h"

int TextDialogShow(ShellWindow, int, const TextDialogParams* params) {
    std::fprintf(stderr, "[%s]\n%s\n", params->title, params->text);
    return 1;
}
