// The entry point and the main window. Start-up brings up the core, opens the
// archive appended to the program's own file, loads install.dat and runs its
// settings up to the first BREAK without a window; then a caption-less window
// covers the screen, is painted, and runs the rest of the script inside
// WM_RUN_SCRIPT before the message loop starts. Every orderly end, whatever
// way it comes, leaves through the same shutdown and exit code 0; with
// "-silent" nothing is shown and a run that ended on a failure exits with 2.
// The log's last lines say how the run ended, and -report=FILE gets the same
// as a JSON document. A run that ends early (a failure it does not retry, a
// fatal report) first undoes what it changed (the journal); one that
// completes keeps it, and exits with 3010 when a file in use is replaced at
// the next restart. Only one installer of a product runs at a time: a second
// one exits with 1618.
#include "winmain.h"

#include <ole2.h>

#include <cstring>

#include "background-win32.h"
#include "background.h"
#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "deploy.h"
#include "keywords.h"
#include "destination-win32.h"
#include "dialogs.h"
#include "dialogs-win32.h"
#include "ffs-manifest.h"
#include "ffs.h"
#include "journal-win32.h"
#include "payload-win32.h"
#include "platform.h"
#include "platform-shell.h"
#include "problem.h"
#include "resource.h"
#include "setup-report.h"
#include "shortcuts.h"
#include "winhelpr.h"

InstallerState Installer = {};

namespace {

// Fixed texts of the program.
constexpr const char* kAppName = "Install";
constexpr const char* kClassName = "InstallGotClass";
constexpr const char* kVersion = "1.26";
constexpr const char* kBuild = "Release";

// The program path: 159 characters and the terminator, ".exe" included.
constexpr int kProgramPathSize = 160;

// Fatal reports name this file as the log shows it.
constexpr const char* kWinmainFile = "winmain.c";

// "-silent": nobody is there. Nothing is shown, boxes go to the log with
// the answer that lets the script go on (OK, Yes), the first failure ends
// the run, and the exit code tells a deployment tool how it went.
constexpr int kSilentFailed = 2;  // exit code of a silent run that ended on a failure
struct SilentState {
    bool on = false;
    int exit_code = 0;
};
SilentState silent;

// What -help and /? show.
constexpr const char* kHelpCaption = "Setup";
constexpr const char* kHelpText =
    "setup.exe [switches]\n"
    "\n"
    "  -silent        install without asking or showing anything\n"
    "  -dir=FOLDER    with -silent: install into FOLDER\n"
    "  -log=FILE      write the log to FILE (its folder is made)\n"
    "  -report=FILE   write a JSON report of the run to FILE\n"
    "  -debug         write debug.log beside setup.exe\n"
    "  -window        show the log in a console window\n"
    "  -append        add to the log instead of starting it anew\n"
    "  -help, /?      this text (on the console with -silent)\n"
    "\n"
    "Exit codes:\n"
    "  0      installed; or, with questions, ended by the user\n"
    "  1      an internal error ended the installation\n"
    "  2      a silent installation ended on a failure\n"
    "  1618   another setup of the product is running\n"
    "  3010   installed; a restart is needed to finish\n";

// How the run goes and ends, for the log's last lines and the report.
struct RunState {
    DeploySwitches switches;
    uint32_t started;                     // GetTickCount at start-up
    SetupEnd end;                         // filled as the run ends
    char fatal[SCRIPT_FIELD_SIZE * 2];    // a fatal report's message, cut to fit
};
RunState run;

// The command at the script's cursor (the one that failed, or the one that
// was running) into the run's end; nothing when the cursor is past the last.
void NoteCommand(const Script* script) {
    run.end.command[0] = '\0';
    run.end.line = 0;
    if (!script || !script->cursor) return;
    ScriptCommand command;
    if (!ScriptNextCommand(script->cursor, script->data + script->size, &command)) return;
    StrCopy(run.end.command, command.keyword);
    run.end.line = 1;
    for (const char* at = script->data; at < command.mark; ++at) run.end.line += *at == '\n';
}

// A problem that ended the run before or outside any command, cut to fit.
void NoteProblem(const char* text) {
    int i = 0;
    for (; text[i] && i < static_cast<int>(sizeof run.end.error) - 1; ++i) run.end.error[i] = text[i];
    run.end.error[i] = '\0';
}

// The report, when asked for, while the script and the payload's list are
// still there; then the notes go.
void WriteReport(int exit_code) {
    run.end.exit_code = exit_code;
    if (run.switches.report[0])
        SetupReportWrite(run.switches.report, Installer.current_script, run.end, GetTickCount() - run.started);
    SetupReportFree();
}

// The log's last lines: how the run ended, then the exit.
void LogEnd(int exit_code) {
    const SetupEnd& end = run.end;
    if (end.outcome == SETUP_COMPLETED) {
        LogPrintf("Installation completed\n");
        LogPrintf("Successful Exit...\n");
        return;
    }
    const char* how = end.outcome == SETUP_CANCELLED ? "Installation cancelled by the user" : "Installation failed";
    if (end.command[0]) {
        LogPrintf("%s on command '%s' (line %d)\n", how, end.command, end.line);
    } else if (end.error[0]) {
        LogPrintf("%s: %s\n", how, end.error);
    } else {
        LogPrintf("%s\n", how);
    }
    LogPrintf("Exit with code %d\n", exit_code);
}

// A fatal report ends the process without the shutdown: what the run has
// changed so far is undone once the report is in the log (FatalEnd). After a
// memory fault the heap is not trusted: only files, folders and registry
// values are put back.
int fatal_memory = 0;  // 1 when the report is the memory manager's

// A fatal report's box: its message (first line) is kept for the report and
// its kind for the rollback; the box shows unless the run is silent, whose
// log has the report already.
void FatalBox(const char* text, const char* caption) {
    // Not StrFind: its pointer check would move the reported source position.
    fatal_memory = std::strstr(text, "Memory") != nullptr;
    int i = 0;
    for (; text[i] && text[i] != '\n' && i < static_cast<int>(sizeof run.fatal) - 1; ++i) run.fatal[i] = text[i];
    run.fatal[i] = '\0';
    if (silent.on) return;
    PlatformFatalBoxHook hook = PlatformSetFatalBoxHook(nullptr);
    PlatformFatalBox(text, caption);
    PlatformSetFatalBoxHook(hook);
}

// After a fatal report's log lines: the report and the log's last lines.
void FatalReport() {
    run.end.outcome = SETUP_FAILED;
    NoteCommand(Installer.current_script);
    NoteProblem(run.fatal);
    WriteReport(1);
    LogEnd(1);
}

// The one hook of a fatal report: the rollback first, then the run's last
// words, which a fatal report inside the rollback still gives.
void FatalEnd() {
    SetFatalEndHook(FatalReport);
    JournalRollback(fatal_memory);
    SetFatalEndHook(nullptr);
    FatalReport();
}

int SilentBox(const char* text, const char* caption, unsigned) {
    LogPrintf("Box '%s': %s\n", caption, text);
    return SHELL_ANSWER_YES;  // Yes and OK alike: the abort question ends the run
}
int SilentTextDialog(int, const TextDialogParams* params) {
    LogPrintf("Accepted '%s'\n", params->title);  // every MESSAGE and AGREEMENT
    return 1;
}

// No window could be made: the program ends at once, without the shutdown.
int EndWithoutWindow(const char* problem) {
    LogPrintf("%s\n", problem);
    int exit_code = silent.on ? kSilentFailed : 0;
    run.end.outcome = SETUP_FAILED;
    NoteProblem(problem);
    WriteReport(exit_code);
    LogEnd(exit_code);
    return exit_code;
}

// Steps 2 to 7 of the shutdown: everything after the script.
void ShutdownServices() {
    FfsRemove();
    InstallRemove();
    CommandsRemove();
    WinHelperRemove();
    MemoryRemove();
    DebugRemove();
}

// The shutdown of a start that ends before the window: no script, no class.
int EndEarly(const char* problem) {
    ShowProblem(problem, nullptr);
    int exit_code = silent.on ? kSilentFailed : 0;
    run.end.outcome = SETUP_FAILED;
    NoteProblem(problem);
    WriteReport(exit_code);
    ShutdownServices();
    LogEnd(exit_code);
    return exit_code;
}

// "<product name><suffix>" in a caption buffer, the name cut to fit.
void ProductCaption(char (&caption)[PROBLEM_CAPTION_SIZE], const char* suffix) {
    const char* product = Installer.current_script ? Installer.current_script->product_name : "";
    ProblemCaption(caption, PROBLEM_CAPTION_SIZE, product, suffix);
}

// Runs the script from its cursor; a failure asks whether to abort, and No
// runs the failed command again (nested inside this message).
void RunScript(HWND window) {
    Script* script = Installer.current_script;
    if (ScriptRun(script, window)) {
        // Silent, a pause at a BREAK is the end: nothing could resume it.
        if (silent.on && script->cursor < script->data + script->size) SendMessageA(window, WM_DESTROY, 0, 0);
        return;
    }
    NoteCommand(script);
    if (silent.on) {
        LogPrintf("Silent installation ended by a failed command\n");
        silent.exit_code = kSilentFailed;
        run.end.outcome = SETUP_FAILED;
        JournalRollback(0);
        SendMessageA(window, WM_DESTROY, 0, 0);
        return;
    }
    char caption[PROBLEM_CAPTION_SIZE];
    ProductCaption(caption, " Installation...");
    if (!AskYesNo("Do you want to abort the installation?", caption)) {
        SendMessageA(Installer.main_window, WM_RUN_SCRIPT, 0, 0);
    } else {
        run.end.outcome = SETUP_CANCELLED;
        JournalRollback(0);  // the machine as it was before the run
        SendMessageA(window, WM_DESTROY, 0, 0);
    }
}

int RegisterMainClass(HINSTANCE instance) {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = MainWndProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOWFRAME);
    window_class.lpszClassName = kClassName;
    return RegisterClassExA(&window_class) != 0;
}

}  // namespace

int InstallInit() {
    HRESULT result = CoInitialize(nullptr);
    if (result != S_OK) {
        LogPrintf("CoInitialize() Failed (0x%.8X)\n", static_cast<unsigned>(result));
        return 0;
    }
    result = OleInitialize(nullptr);
    if (result != S_OK) {
        LogPrintf("Failed to initialize OLE (0x%.8X)\n", static_cast<unsigned>(result));
        return 0;
    }
    GroupReset();
    return 1;
}

int InstallRemove() {
    JournalCommit();  // after a rollback there is nothing left to keep
    PayloadRemove();
    OleUninitialize();
    CoUninitialize();
    return 1;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: {
        char caption[PROBLEM_CAPTION_SIZE];
        ProductCaption(caption, " Installation");
        SetWindowTextA(window, caption);
        Installer.app_icon = LoadIconA(Installer.app_instance, MAKEINTRESOURCEA(IDI_INSTALL));
        SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Installer.app_icon));
        SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Installer.app_icon));
        if (!silent.on) ProgressCreate(Installer.app_instance, window);  // silent: no progress window to show
        return 1;
    }
    case WM_DESTROY:
        ProgressDestroy();
        if (Installer.app_icon) DestroyIcon(Installer.app_icon);
        Installer.app_icon = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        return PaintBackground(window, Installer.current_script);
    case WM_CLOSE:
        // The window itself is left for the end of the process to remove.
        SendMessageA(window, WM_DESTROY, 0, 0);
        return 1;
    case WM_ERASEBKGND:
        return 1;  // the paint covers the whole client area
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(Installer.app_icon);
    case WM_RUN_SCRIPT:
        RunScript(window);
        return 1;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_tail, int) {
    run.started = GetTickCount();
    const char* found = nullptr;
    silent.on = StrFind(command_tail, "-silent", &found) != 0;  // a plain search, as for the other switches
    int switches_read = DeploySwitchesRead(command_tail, &run.switches);
    if (run.switches.help) {
        DeployShowText(kHelpText, kHelpCaption, silent.on);
        return 0;
    }

    uint32_t flags = 0;
    DebugSwitches(command_tail, &flags);
    if (run.switches.log[0]) {
        DeployFolderFor(run.switches.log);
        DebugInitPath(run.switches.log, flags | LOG_FILE);
    } else {
        DebugInit("debug.log", flags);
    }
    PlatformSetFatalBoxHook(FatalBox);
    SetFatalEndHook(FatalEnd);
    if (silent.on) {
        ShellSetBoxHook(SilentBox);
        TextDialogSetHook(SilentTextDialog);
    }
    DestinationSetUnattended(silent.on, command_tail);
    JournalSetSilent(silent.on);
    MemoryInit(MEMORY_MAXIMUM, 0);
    WinHelperInit();
    CommandsInit();
    ScriptSetFontRemover(FontRemove);
    LogPrintf("%s Version %s (%s)\n", kAppName, kVersion, kBuild);
    const char* command_line = GetCommandLineA();
    LogPrintf("Cmdline '%s' '%s'\n", command_line, command_tail);

    // The program's own file holds the archive. A path that does not fit is
    // refused: cut, it would name another file.
    char program[kProgramPathSize];
    const char* extension = nullptr;
    int path_fits = GetArg(command_line, 0, program, kProgramPathSize);
    if (path_fits && !StrFindNoCase(program, ".exe", &extension)) {
        path_fits = StrLen(program) + 4 < kProgramPathSize;
        if (path_fits) StrAppend(program, ".exe");
    }

    if (!InstallInit()) {
        SetSourcePos(kWinmainFile, 236);
        Abort("Couldn't init install\n");
    }
    if (!switches_read) {
        return EndEarly("The -log or -report switch names no file, or a path that is too long.");
    }
    if (!path_fits) {
        LogPrintf("Program path too long (more than %d characters)\n", kProgramPathSize - 1);
        return EndEarly("The installation program's path is too long: please move it to a folder with a shorter path.");
    }
    // A damaged download is refused before anything reaches the disk: the
    // entries are checked against the archive's manifest, when it has one.
    int manifest_present = 0;
    if (!FfsInit(program) || !FfsManifestVerify(&manifest_present)) {
        return EndEarly("The installation file has been damaged, please download a new copy.");
    }
    if (!ScriptLoad(&Installer.current_script, "install.dat")) {
        SetSourcePos(kWinmainFile, 256);
        Abort("Couldn't load installation script.\n");
    }

    int exit_code = 0;
    if (ScriptRun(Installer.current_script, nullptr) != 1) {
        JournalRollback(0);
        exit_code = silent.on ? kSilentFailed : 0;
        run.end.outcome = SETUP_FAILED;
        NoteCommand(Installer.current_script);
    } else if (!JournalLockTake(Installer.current_script->company_name, Installer.current_script->product_name)) {
        // One installation of a product at a time: the other one is running.
        char text[2 * SCRIPT_FIELD_SIZE + 64];
        ProblemCaption(text, sizeof text, Installer.current_script->product_name,
                       ": an installation is already running.");
        ShowProblem(text, nullptr);
        NoteProblem(text);
        run.end.outcome = SETUP_FAILED;
        exit_code = EXIT_ALREADY_RUNNING;
    } else {
        // Silent, an installation that could not even start is a failure.
        if (!RegisterMainClass(instance)) return EndWithoutWindow("The installer's window class cannot be registered.");
        Installer.app_instance = instance;
        Installer.main_window = CreateWindowExA(0, kClassName, kAppName, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
        if (!Installer.main_window) return EndWithoutWindow("The installer's window cannot be created.");
        ProblemSetOwner(Installer.main_window);
        if (!silent.on) {
            ShowWindow(Installer.main_window, SW_SHOWMAXIMIZED);
            UpdateWindow(Installer.main_window);
        }
        SendMessageA(Installer.main_window, WM_RUN_SCRIPT, 0, 0);

        MSG message;
        BOOL got;
        while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            QuickMemoryReset();
        }
        if (got == 0) exit_code = static_cast<int>(message.wParam);  // the quit message's code
        if (silent.on) exit_code = silent.exit_code;
        if (exit_code == 0 && JournalRestartNeeded()) {
            exit_code = EXIT_RESTART_NEEDED;
            SetupReportRestart();
        }
    }

    WriteReport(exit_code);
    ScriptFree(&Installer.current_script);
    ShellPrivateFolderRemove();  // the fonts' folder, now empty
    ShutdownServices();
    UnregisterClassA(kClassName, instance);
    LogEnd(exit_code);
    return exit_code;
}
