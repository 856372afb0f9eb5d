// uninst.exe: finds its record at the end of its own file, reads the script
// copy with the installer's scanner and a keyword table of its own, asks once,
// undoes the installation and reports what it could not remove. With -silent
// it asks nothing, shows nothing and answers through its exit code; -log=FILE
// and -report=FILE say in a log and a JSON document what it removed, what it
// kept and why.
#include <windows.h>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "deploy.h"
#include "journal-win32.h"
#include "keywords.h"
#include "plan.h"
#include "platform.h"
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

// What -help and /? show.
constexpr const char* kHelpCaption = "Uninstall";
constexpr const char* kHelpText =
    "uninst.exe [switches]\n"
    "\n"
    "  -silent        remove without questions or boxes\n"
    "  -log=FILE      write the log to FILE (its folder is made)\n"
    "  -report=FILE   write a JSON report of the run to FILE\n"
    "  -debug         write uninst.log in the temporary folder\n"
    "  -window        show the log in a console window\n"
    "  -append        add to the log instead of starting it anew\n"
    "  -help, /?      this text (on the console with -silent)\n"
    "\n"
    "Exit codes:\n"
    "  0      everything removed, or kept on purpose\n"
    "  1      an internal error ended the uninstallation\n"
    "  2      something stays, or nothing was removed\n"
    "  1618   the product's setup or uninstaller is running\n"
    "  3010   removed; files in use go at the next restart\n";

// How a run ended, as the log and the report say it.
enum : int {
    END_COMPLETED,  // everything removed, or kept on purpose
    END_FAILED,     // something stays, or the work could not start
    END_CANCELLED,  // the user said No
};

// Everything the run holds, in one place.
struct Uninstaller {
    int silent;                 // "-silent": no question, no boxes
    char self[MAX_PATH];        // this program's file, which carries the record
    Script* script;             // the script copy from the record
    InstallRecord list;         // what the installation made (has_list 0 for an older record)
    UndoReport report;
    DeploySwitches switches;    // -log=, -report=, -help
    uint32_t started;           // GetTickCount at start-up
    int outcome;                // END_ code
    int after_exit;             // 1 when the uninstaller's own file goes after its end
    char error[REPORT_SIZE / 4];  // why the work could not start; a fatal report's message
};
Uninstaller uninstaller;

// Why the work could not start, kept for the report: the first problem told.
void NoteError(const char* text) {
    if (uninstaller.error[0]) return;
    int i = 0;
    for (; text[i] && text[i] != '\n' && i < static_cast<int>(sizeof uninstaller.error) - 1; ++i)
        uninstaller.error[i] = text[i];
    uninstaller.error[i] = '\0';
}

const char* OutcomeName(int outcome) {
    switch (outcome) {
    case END_COMPLETED: return "completed";
    case END_CANCELLED: return "cancelled";
    }
    return "failed";
}

void JsonList(JsonText* json, const char* name, const PathList& list) {
    JsonKey(json, name);
    JsonOpen(json, '[');
    for (int i = 0; i < list.count; ++i) JsonString(json, list.paths[i]);
    JsonClose(json, ']');
}

// The report -report asks for: how the run ended, what went, what was kept
// and why, what stays, and what goes once the uninstaller has ended.
void WriteReport(int code) {
    if (!uninstaller.switches.report[0]) return;
    const UndoReport& report = uninstaller.report;
    JsonText json = {};
    JsonOpen(&json, '{');
    JsonKey(&json, "program");
    JsonString(&json, "uninst");
    JsonKey(&json, "outcome");
    JsonString(&json, OutcomeName(uninstaller.outcome));
    JsonKey(&json, "exit_code");
    JsonNumber(&json, code);
    if (uninstaller.error[0] && uninstaller.outcome == END_FAILED && report.failed.count == 0) {
        JsonKey(&json, "error");
        JsonString(&json, uninstaller.error);
    }
    JsonKey(&json, "product");
    JsonString(&json, uninstaller.script ? uninstaller.script->product_name : "");
    JsonKey(&json, "install_path");
    JsonString(&json, uninstaller.script ? uninstaller.script->install_path : "");
    JsonKey(&json, "seconds");
    JsonSeconds(&json, GetTickCount() - uninstaller.started);
    JsonList(&json, "removed", report.removed);
    // A kept path carries its reason in brackets; the report gives both apart.
    JsonKey(&json, "kept");
    JsonOpen(&json, '[');
    for (int i = 0; i < report.kept.count; ++i) {
        char path[EXPAND_PATH_SIZE];
        StrCopy(path, report.kept.paths[i]);
        const char* reason = i < report.kept_why.count ? report.kept_why.paths[i] : "";
        int cut = StrLen(path) - StrLen(reason) - 3;
        if (reason[0] && cut > 0 && path[cut] == ' ' && path[cut + 1] == '(') path[cut] = '\0';
        JsonOpen(&json, '{');
        JsonKey(&json, "path");
        JsonString(&json, path);
        JsonKey(&json, "reason");
        JsonString(&json, reason);
        JsonClose(&json, '}');
    }
    JsonClose(&json, ']');
    JsonList(&json, "failed", report.failed);
    JsonKey(&json, "removed_after_exit");
    JsonOpen(&json, '[');
    if (uninstaller.after_exit) JsonString(&json, uninstaller.self);
    JsonClose(&json, ']');
    JsonClose(&json, '}');
    JsonWriteFile(&json, uninstaller.switches.report);
    JsonFree(&json);
}

// The log's last lines: how the run ended, then the exit.
void LogEnd(int code) {
    switch (uninstaller.outcome) {
    case END_COMPLETED: LogPrintf("Uninstall completed\n"); break;
    case END_CANCELLED: LogPrintf("Uninstall cancelled by the user\n"); break;
    default:
        if (uninstaller.report.failed.count > 0) {
            LogPrintf("Uninstall failed: %d items could not be removed\n", uninstaller.report.failed.count);
        } else {
            LogPrintf("Uninstall failed: %s\n", uninstaller.error[0] ? uninstaller.error : "nothing was removed");
        }
    }
    LogPrintf("Exit %d\n", code);
}

// A fatal report's box: its message is kept for the report; the box shows
// unless the run is silent, whose log has the report already.
void FatalBox(const char* text, const char* caption) {
    NoteError(text);
    if (uninstaller.silent) return;
    PlatformFatalBoxHook hook = PlatformSetFatalBoxHook(nullptr);
    PlatformFatalBox(text, caption);
    PlatformSetFatalBoxHook(hook);
}

// After a fatal report's log lines: the report and the log's last lines.
void FatalEnd() {
    uninstaller.outcome = END_FAILED;
    WriteReport(1);
    LogEnd(1);
}

// A problem goes to a box, or in silent mode to the log and standard error.
void Tell(const char* text, const char* caption) {
    NoteError(text);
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

// The log goes to the file -log names, else to the temporary folder: beside
// the program it would keep the install folder from being removed.
void StartLog(const char* tail) {
    uint32_t flags = 0;
    DebugSwitches(tail, &flags);
    if (uninstaller.switches.log[0]) {
        DeployFolderFor(uninstaller.switches.log);
        DebugInitPath(uninstaller.switches.log, flags | LOG_FILE);
        return;
    }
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
    if (code != EXIT_REMOVED && code != EXIT_RESTART_NEEDED && uninstaller.outcome == END_COMPLETED) {
        uninstaller.outcome = END_FAILED;
    }
    WriteReport(code);
    if (uninstaller.script != nullptr) ScriptFree(&uninstaller.script);
    RecordFree(&uninstaller.list);
    UndoReportFree(&uninstaller.report);
    UninstallPlanFree();
    CommandsRemove();
    CoUninitialize();
    WinHelperRemove();
    MemoryRemove();
    DebugRemove();
    LogEnd(code);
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
    uninstaller.started = GetTickCount();
    uninstaller.silent = HasSwitch(command_tail, "-silent");
    int switches_read = DeploySwitchesRead(command_tail, &uninstaller.switches);
    if (uninstaller.switches.help) {
        DeployShowText(kHelpText, kHelpCaption, uninstaller.silent);
        return 0;
    }
    StartLog(command_tail);
    PlatformSetFatalBoxHook(FatalBox);
    SetFatalEndHook(FatalEnd);
    MemoryInit(MEMORY_MAXIMUM, 0);
    WinHelperInit();
    if (FAILED(CoInitialize(nullptr))) LogPrintf("Unable to start COM: components stay registered\n");
    if (uninstaller.silent) ShellSetBoxHook(SilentBox);
    if (!switches_read) {
        Tell("The -log or -report switch names no file, or a path that is too long: nothing was removed.", nullptr);
        return Finish(EXIT_INCOMPLETE);
    }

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
            uninstaller.outcome = END_CANCELLED;
            return Finish(EXIT_INCOMPLETE);
        }
    }

    int removed = UndoRun(uninstaller.script, UninstallPlanGet(), &uninstaller.list, uninstaller.self,
                          &uninstaller.report);
    uninstaller.after_exit = UndoScheduleSelf(uninstaller.self, uninstaller.script->install_path, &uninstaller.list);
    ReportLeftovers();
    if (!removed) return Finish(EXIT_INCOMPLETE);
    return Finish(uninstaller.report.restart.count ? EXIT_RESTART_NEEDED : EXIT_REMOVED);
}
