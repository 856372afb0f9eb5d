// The product's program group: CREATE GROUP makes a folder below the current
// user's Programs folder and remembers it; ADD ITEM writes shell links (.lnk)
// into it through the shell's link object. Every problem here is only logged.
// Win32 only; COM is initialised by the installer's start-up.
#pragma once

#include "script.h"

// The group path as CREATE GROUP received it: 159 characters and a terminator.
constexpr int GROUP_PATH_SIZE = 160;
// A link path: 259 characters and a terminator.
constexpr int LINK_PATH_SIZE = 260;
// ADD ITEM's icon index as written: 19 characters and a terminator.
constexpr int LINK_ICON_SIZE = 20;

// Empties the current group (start-up does this once). Returns 1.
int GroupReset();
// The current group, relative to the Programs folder.
const char* GroupCurrent();

// The Programs folder, then (when sub_path is not empty) a backslash and
// sub_path, into path (size bytes). Returns 1, or 0 with a log line when the
// folder is unknown or the whole does not fit.
int ProgramsFolderPath(const char* sub_path, char* path, int size);

// Remembers group_path and makes its folder with every missing parent.
// Returns 1.
int GroupCreate(const char* group_path);

// A link named item_name in the current group to target (a script path:
// relative to install_path, or a "$0".."$5" macro), with arguments, the
// target's icon number icon_index, and the target's folder as working folder.
// Returns 1 in every case; failures are logged.
int ShortcutCreate(const Script* script, const char* target, const char* arguments, int icon_index,
                   const char* item_name);

int HandleCreateGroup(Script* script, const char* arguments, int* consumed);
int HandleAddItem(Script* script, const char* arguments, int* consumed);
