// Undoing an installation on Win32, step by step in the order that leaves
// nothing dangling: the components the script registered, its shortcuts and
// empty group folders, the files the installation wrote, the folders it made
// when they are empty, the uninstall entry and the recorded "Install Path".
// Files the installation did not make, or that the user changed since, are
// never touched, so a folder that holds one stays.
#pragma once

#include "plan.h"
#include "uninstall-record.h"

// What was removed, what could not be removed, and what was kept on purpose:
// each path (or registry key or value) once, in the order met; a kept path
// carries its reason in brackets, and the reason alone is beside it in
// kept_why (same index). From the tracked heap; released by UndoReportFree.
struct UndoReport {
    PathList removed;
    PathList failed;
    PathList kept;
    PathList kept_why;
    PathList restart;  // files in use, removed at the next restart
};

// The install folder of an uninstaller, with a final backslash, into path
// (SCRIPT_FIELD_SIZE bytes): the folder its record's list names, else (an
// older record, without a list) the folder of the uninstaller at program.
// Never the registry's "Install Path", which any program may change. Returns
// 1, or 0 when neither fits.
int UndoInstallFolder(const InstallRecord* list, const char* program, char* path);

// Carries out the plan for script, with program the path of the uninstaller
// whose record it is. With a list, exactly the files on it go: a file that was
// there before the installation and one whose size or CRC-32 differ from the
// list (the user changed it) are kept and reported; a file already gone counts
// as removed; folders go only when the installation created them, they are
// empty and they are not above the install folder. Without a list, the files
// of the script's FILE LIST go. The uninstall entry and "Install Path" go only
// when they still name this installation. Returns 1 when nothing stayed but
// what was kept on purpose, 0 when report lists what could not be removed.
int UndoRun(const Script* script, const UninstallPlan* plan, const InstallRecord* list, const char* program,
            UndoReport* report);

int UndoReportFree(UndoReport* report);

// Removes the uninstaller's own file at program once it has ended, and then
// the folders the installation created that held it (deepest first, each only
// when empty; without a list, the install folder when empty). A hidden command
// processor waits for the file to come free; the paths reach it only through
// its environment, never through its command line or a script text, so no
// character of a path is interpreted. Returns 1 when the helper started.
int UndoScheduleSelf(const char* program, const char* install_path, const InstallRecord* list);

// The switch that makes uninst.exe the helper of UndoScheduleSelf: its
// number is the handle of the uninstaller to wait for, then come the paths.
constexpr char UNDO_CLEANUP_SWITCH[] = "-cleanup=";

// The helper's work, when command_tail starts with UNDO_CLEANUP_SWITCH: waits
// for the uninstaller to end, removes its file and the folders named, then
// has its own copy and private folder removed once it has ended. Returns 1
// when it was the helper (the program then ends), 0 otherwise.
int UndoCleanUp(const char* command_tail);
