// What an installation left behind, as its script says: the uninstaller walks
// the script copy with the installer's scanner and argument readers but a
// keyword table of its own, whose handlers only note what the installer's
// handlers made (files, links, group folders, registered components) and
// where (paths expanded exactly as the installer expanded them). Nothing of
// the installation runs again.
#pragma once

#include "command.h"
#include "script.h"
#include "uninstall-record.h"

// A list of full paths (or, for links and groups, paths below the Programs
// folder), EXPAND_PATH_SIZE bytes each, from the tracked heap.
struct PathList {
    int count;
    int capacity;
    char (*paths)[EXPAND_PATH_SIZE];
};

// Appends path to list, growing it from the tracked heap. Returns 1, or 0
// (nothing added) for a path of EXPAND_PATH_SIZE characters or more.
int PathListAdd(PathList* list, const char* path);
// Releases the list and leaves it empty. Returns 1.
int PathListFree(PathList* list);

// Finds the folder the product was installed in, for INSTALL PATH: the
// recorded "Install Path", else the uninstaller's own folder. Writes it with a
// final backslash into path (SCRIPT_FIELD_SIZE bytes). Returns 1, or 0 when
// neither is known.
using InstallPathFinder = int (*)(const Script* script, char* path);

// The process's one plan, filled by UninstallPlanRun.
struct UninstallPlan {
    PathList components;  // libraries the script registered (OLE REGISTER), expanded
    PathList groups;      // CREATE GROUP folders, below the Programs folder
    PathList links;       // ADD ITEM links, below the Programs folder, ".lnk" included
    PathList files;       // FILE LIST destinations at INSTALL, in list order
    PathList skipped;     // list names under a folder unknown at uninstall time, as written
    int installed;        // 1 once the script's INSTALL was seen
    InstallPathFinder find_install_path;
};

// The plan (empty until UninstallPlanRun).
const UninstallPlan* UninstallPlanGet();

// The uninstaller's handler of keyword: its own where it has one, else one
// that steps over as many arguments as the keyword table gives the keyword;
// null for a keyword the table does not have.
CommandHandler UninstallHandler(const char* keyword);

// Registers a handler for every keyword of the table (UninstallHandler), so
// that any script the installer ran reads the same. Returns 1.
int UninstallCommandsInit();

// Walks the whole script (BREAK does not stop it) into the plan, with finder
// giving INSTALL PATH's folder. Returns 1, or 0 when a command is unknown or
// the install folder cannot be found (one log line).
int UninstallPlanRun(Script* script, InstallPathFinder finder);

// Releases the plan's lists. Returns 1.
int UninstallPlanFree();

