// Message boxes of the installer, through the shell services so that the
// portable script engine can report problems in both builds.
#include "problem.h"

#include "bramble-core.h"
#include "bramble-str.h"

namespace {

struct ProblemState {
    ShellWindow owner = nullptr;  // the main window, once it exists
};
ProblemState problem;

}  // namespace

int ProblemSetOwner(ShellWindow owner) {
    problem.owner = owner;
    return 1;
}

ShellWindow ProblemOwner() { return problem.owner; }

int ShowProblem(const char* text, const char* caption) {
    CheckPointer(text);
    ShellBox(problem.owner, text, caption ? caption : "Installation Problem...", SHELL_BOX_OK);
    return 1;
}

int ShowMessage(const char* text, const char* caption) {
    CheckPointer(text);
    CheckPointer(caption);
    ShellBox(problem.owner, text, caption, SHELL_BOX_OK);
    return 1;
}

int AskYesNo(const char* question, const char* caption) {
    CheckPointer(question);
    int answer = ShellBox(problem.owner, question, caption ? caption : "Installation...", SHELL_BOX_YES_NO);
    return answer != SHELL_ANSWER_NO;
}

int ProblemCaption(char* caption, int size, const char* product_name, const char* suffix) {
    CheckPointer(caption);
    CheckPointer(product_name);
    CheckPointer(suffix);
    if (size <= 0) return 1;
    int suffix_length = StrLen(suffix);
    int room = size - 1 - suffix_length;  // characters left for the product name
    int length = 0;
    for (; length < room && product_name[length]; ++length) caption[length] = product_name[length];
    for (int i = 0; i < suffix_length && length < size - 1; ++i) caption[length++] = suffix[i];
    caption[length] = '\0';
    return 1;
}
