// uninst.exe: finds its record at the end of its own file, reads the script
// copy with the installer's scanner and a keyword table of its own, asks once,
// undoes the installation and reports what it could not remove. With -silent
// it asks nothing, shows nothing and answers through its exit code.
#include <windows.h>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "journal.h"
#include "keywords.h"
#include "plan.h"
#include "problem.h"
#include "uninstall-record.h"
#include "undo.h"
#include "winhelpr.h"

namespace {

// Exit codes: everything listed was removed; something stays (or the
// uninstaller could not start its work).
constexpr int EXIT_REMOVED = 0;
constexpr int EXIT_INCOMPLETE = 2;
// And, from the journal's codes: removed, but a file in use goes at the next
// restart (EXIT_RESTART_NEEDED); the product's installer or another
// uninstaller is running (EXIT_ALREADY_RUNNING).

constexpr int REPORT_SIZE = 2048;  // characters of the closing box's text

// Everything the run holds, in one place.
struct Uninstaller {
    int silent;                 // "-silent": no question, no boxes
    char self[MAX_PATH];        // this program's file, which carries the record
    Script* script;             // the script copy from the record
    InstallRecord list;         // what the installation made (has_list 0 for an older record)
    UndoReport report;
};
Uninstaller uninstaller;

// A problem goes to a box, or in silent mode to the log and standard error.
void Tell(const char* text, const char* caption) {
    LogPrintf("%s\n", text);
    if (!uninstaller.silent) {
        ShowProblem(text, caption);
        return;
    }
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(error, text, StrLen(text), &written, nullptr);
    WriteFile(error, "\r\n", 2, &written, nullptr);
}

// "<product name> Uninstall" as the caption of every box.
void Caption(char (&caption)[PROBLEM_CAPTION_SIZE]) {
    ProblemCaption(caption, PROBLEM_CAPTION_SIZE, uninstaller.script ? uninstaller.script->product_name : "",
                   " Uninstall");
}

// The log goes to the temporary folder: beside the program it would keep the
// install folder from being removed.
void StartLog(const char* tail) {
    uint32_t flags = 0;
    DebugSwitches(tail, &flags);
    char command_line[MAX_PATH + 16] = "\"";
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH - 16) temp[0] = '\0';
    StrAppend(command_line, temp);
    StrAppend(command_line, "uninst\"");
    DebugInitFrom(command_line, "uninst.log", flags);
}

// In silent mode a box that some step still raises is only logged, and
// answered as its first button would be.
int SilentBox(const char* text, const char* caption, unsigned style) {
    LogPrintf("Box '%s': %s\n", caption ? caption : "", text);
    return style == SHELL_BOX_YES_NO ? SHELL_ANSWER_YES : SHELL_ANSWER_OK;
}

int HasSwitch(const char* tail, const char* name) {
    char argument[64];
    for (int i = 0; GetArg(tail, i, argument, sizeof argument) || FindArg(tail, i, nullptr); ++i) {
        if (StrEqualNoCase(argument, name)) return 1;
    }
    return 0;
}

int Finish(int code) {
    if (uninstaller.script != nullptr) ScriptFree(&uninstaller.script);
    RecordFree(&uninstaller.list);
    UndoReportFree(&uninstaller.report);
    UninstallPlanFree();
    CommandsRemove();
    CoUninitialize();
    WinHelperRemove();
    MemoryRemove();
    DebugRemove();
    LogPrintf("Exit %d\n", code);
    return code;
}

// Appends the lines of list to text (REPORT_SIZE bytes), as many as fit.
void AppendLines(char* text, const PathList& list) {
    for (int i = 0; i < list.count; ++i) {
        if (StrLen(text) + StrLen(list.paths[i]) + 8 >= REPORT_SIZE) {
            StrAppend(text, "\n...");
            return;
        }
        StrAppend(text, "\n");
        StrAppend(text, list.paths[i]);
    }
}

// The closing box: the paths that stay, as many as fit, and the files kept
// on purpose with their reason.
void ReportLeftovers() {
    char caption[PROBLEM_CAPTION_SIZE];
    Caption(caption);
    const UndoReport& report = uninstaller.report;
    if (report.failed.count == 0 && report.kept.count == 0 && report.restart.count == 0) {
        if (!uninstaller.silent) ShowMessage("All of its components were removed.", caption);
        return;
    }
    char text[REPORT_SIZE] = "";
    if (report.failed.count > 0) {
        StrAppend(text, "These items could not be removed:");
        AppendLines(text, report.failed);
    }
    if (report.kept.count > 0) {
        if (text[0]) StrAppend(text, "\n\n");
        StrAppend(text, "These files were kept:");
        AppendLines(text, report.kept);
    }
    if (report.restart.count > 0) {
        if (text[0]) StrAppend(text, "\n\n");
        StrAppend(text, "These files are in use and are removed when Windows restarts:");
        AppendLines(text, report.restart);
    }
    Tell(text, caption);
}

// The install folder: from the record's list, else this program's folder.
int FindInstallFolder(const Script*, char* path) {
    return UndoInstallFolder(&uninstaller.list, uninstaller.self, path);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_tail, int) {
    // The copy that removes the uninstaller after its end does only that.
    if (UndoCleanUp(command_tail)) return 0;
    StartLog(command_tail);
    MemoryInit(MEMORY_MAXIMUM, 0);
    WinHelperInit();
    if (FAILED(CoInitialize(nullptr))) LogPrintf("Unable to start COM: components stay registered\n");
    uninstaller.silent = HasSwitch(command_tail, "-silent");
    if (uninstaller.silent) ShellSetBoxHook(SilentBox);

    DWORD length = GetModuleFileNameA(nullptr, uninstaller.self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        Tell("This uninstaller cannot find its own file: nothing was removed.", nullptr);
        return Finish(EXIT_INCOMPLETE);
    }
    if (!UninstallRecordRead(uninstaller.self, &uninstaller.script, &uninstaller.list)) {
        Tell("This uninstaller carries no usable record of an installation: nothing was removed.", nullptr);
        return Finish(EXIT_INCOMPLETE);
    }
    UninstallCommandsInit();
    if (!UninstallPlanRun(uninstaller.script, FindInstallFolder)) {
        Tell("The record of the installation is damaged: nothing was removed.", nullptr);
        return Finish(EXIT_INCOMPLETE);
    }
    // The script's settings name the product.
    if (!JournalLockTake(uninstaller.script->company_name, uninstaller.script->product_name)) {
        Tell("An installation or removal of this product is running: nothing was removed.", nullptr);
        return Finish(EXIT_ALREADY_RUNNING);
    }

    char caption[PROBLEM_CAPTION_SIZE];
    Caption(caption);
    if (!uninstaller.silent) {
        char question[SCRIPT_FIELD_SIZE + 64] = "Remove ";
        StrAppend(question, uninstaller.script->product_name);
        StrAppend(question, " and all of its components?");
        if (!AskYesNo(question, caption)) {
            LogPrintf("Uninstall declined\n");
            return Finish(EXIT_INCOMPLETE);
        }
    }

    int removed = UndoRun(uninstaller.script, UninstallPlanGet(), &uninstaller.list, uninstaller.self,
                          &uninstaller.report);
    UndoScheduleSelf(uninstaller.self, uninstaller.script->install_path, &uninstaller.list);
    ReportLeftovers();
    if (!removed) return Finish(EXIT_INCOMPLETE);
    return Finish(uninstaller.report.restart.count ? EXIT_RESTART_NEEDED : EXIT_REMOVED);
}
