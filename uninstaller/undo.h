// Undoing an installation on Win32, step by step in the order that leaves
// nothing dangling: the components the script registered, its shortcuts and
// empty group folders, its payload files, the folders below the install path
// that those files leave empty and the install folder itself when empty, the
// uninstall entry and the recorded "Install Path". Files the script did not
// install are never touched, so a folder that holds one stays.
#pragma once

#include "plan.h"

// What could not be removed: each path (or registry key) once, in the order
// met. From the tracked heap; released by UndoReportFree.
struct UndoReport {
    PathList failed;
};

// The recorded "Install Path" under the script's registry path (below
// HKEY_CURRENT_USER), else the folder of the running program, with a final
// backslash. An InstallPathFinder.
int UndoFindInstallPath(const Script* script, char* path);

// Carries out the plan for script. Returns 1 when everything listed is gone
// (files that were already gone count as removed), 0 when report lists what
// stayed.
int UndoRun(const Script* script, const UninstallPlan* plan, UndoReport* report);

int UndoReportFree(UndoReport* report);

// Removes the running program's own file once it has ended, and then its
// folder when that is empty and is the install folder: a hidden command
// processor waits for the file to come free. Returns 1 when the helper started.
int UndoScheduleSelf(const char* install_path);
