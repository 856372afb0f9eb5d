// Program group and shell links through the shell's link object.
#include "shortcuts.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "journal-win32.h"
#include "payload-win32.h"
#include "setup-report.h"
#include "winhelpr.h"

namespace {

// Shared by CREATE GROUP and every later ADD ITEM.
struct ShortcutState {
    char group[GROUP_PATH_SIZE];  // relative to the Programs folder; empty before CREATE GROUP
};
ShortcutState shortcuts;

// Reads one argument into a buffer of size bytes; a longer one is refused
// with a log line, since a cut name or path would point somewhere else.
int ReadWithin(const char* arguments, int* consumed, char* out, int size, const char* what) {
    char line[EXPAND_PATH_SIZE];
    ArgReadLine(arguments, line, consumed);
    if (StrLen(line) > size - 1) {
        LogPrintf("%s too long (%d characters fit): '%.60s...'\n", what, size - 1, line);
        out[0] = '\0';
        return 0;
    }
    StrCopy(out, line);
    return 1;
}

}  // namespace

int GroupReset() {
    shortcuts.group[0] = '\0';
    return 1;
}

const char* GroupCurrent() { return shortcuts.group; }

// The shell gives the Programs folder as an item list; it is turned into a path and released with
// CoTaskMemFree whether or not that worked.
int ProgramsFolderPath(const char* sub_path, char* path, int size) {
    CheckPointer(sub_path);
    CheckPointer(path);
    char folder[MAX_PATH] = "";
    path[0] = '\0';
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &list)) || !list) {
        LogPrintf("Unable to find the Programs folder\n");
        return 0;
    }
    BOOL found = SHGetPathFromIDListA(list, folder);
    CoTaskMemFree(list);
    if (!found) {
        LogPrintf("Unable to find the Programs folder\n");
        return 0;
    }
    int length = StrLen(folder);
    // A backslash goes between only when there is a sub path and the folder does not already end
    // in one: "...\Programs" and "Tools" give "...\Programs\Tools", while an empty sub path gives
    // the folder alone.
    const char* separator = sub_path[0] && (length == 0 || folder[length - 1] != '\\') ? "\\" : "";
    int needed = std::snprintf(path, size, "%s%s%s", folder, separator, sub_path);
    // snprintf returns the length the whole would have had; anything over size - 1 means the text
    // was cut, and a cut path is emptied rather than used.
    if (needed < 0 || needed > size - 1) {
        LogPrintf("Path too long below the Programs folder: '%.60s...'\n", sub_path);
        path[0] = '\0';
        return 0;
    }
    return 1;
}

// Returns 1 even when the Programs folder is unknown: only the folder creation is skipped.
int GroupCreate(const char* group_path) {
    CheckPointer(group_path);
    char folder[LINK_PATH_SIZE];
    int found = ProgramsFolderPath(group_path, folder, sizeof folder);
    LogPrintf("Create Group = '%s'\n", folder);
    StrCopy(shortcuts.group, "");
    // A group path of 160 characters or more leaves the group empty, so later items go straight
    // into the Programs folder.
    if (StrLen(group_path) < GROUP_PATH_SIZE) StrCopy(shortcuts.group, group_path);
    if (found) DirectoryCreate(folder);
    return 1;
}

// Every failure returns 1 after its log line, so ADD ITEM never stops the script; the link reaches
// the report only once it was saved.
int ShortcutCreate(const Script* script, const char* target, const char* arguments, int icon_index,
                   const char* item_name) {
    CheckPointer(script);
    CheckPointer(target);
    CheckPointer(arguments);
    CheckPointer(item_name);
    LogPrintf("Create Item = '%s' : '%s' ('%s' / '%s')\n", shortcuts.group, item_name, target, arguments);

    char folder[LINK_PATH_SIZE];
    char link[LINK_PATH_SIZE];
    // With no CREATE GROUP before, the empty group makes the Programs folder itself the link's
    // folder.
    if (!ProgramsFolderPath(shortcuts.group, folder, sizeof folder)) return 1;
    int needed = std::snprintf(link, sizeof link, "%s\\%s.lnk", folder, item_name);
    if (needed < 0 || needed > LINK_PATH_SIZE - 1) {
        LogPrintf("Link path too long: '%.60s...'\n", folder);
        return 1;
    }

    // The working folder: the target's macro folder, or install_path; the
    // target path is that folder and the rest (ExpandPath of the target).
    char working[EXPAND_PATH_SIZE];
    char path[EXPAND_PATH_SIZE];
    // For "$2\bin\tool.exe" the working folder is the expansion of "$2" alone; a target without a
    // macro works from install_path.
    if (target[0] == '$' && target[1]) {
        const char macro[3] = {target[0], target[1], '\0'};
        ExpandPath(script, macro, working);
    } else {
        StrCopy(working, script->install_path);
    }
    if (!ExpandPathWithin(script, target, path, MAX_PATH)) return 1;

    ComPointer<IShellLinkA> shell_link;
    HRESULT result =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, shell_link.OutVoid());
    if (FAILED(result) || !shell_link.Get()) {
        LogPrintf("Couldn't attach ShellLink 0x%.8X\n", static_cast<unsigned>(result));
        return 1;
    }
    // What the link starts (program, arguments, working folder) must be set,
    // or no link is saved: one that starts something else is worse than
    // none. Its description and icon only change how it looks.
    const struct {
        const char* what;
        HRESULT result;
        bool needed;
    } settings[] = {
        {"path", shell_link->SetPath(path), true},
        {"arguments", shell_link->SetArguments(arguments), true},
        {"description", shell_link->SetDescription(item_name), false},
        {"icon", shell_link->SetIconLocation(path, icon_index), false},
        {"working folder", shell_link->SetWorkingDirectory(working), true},
    };
    bool complete = true;
    for (const auto& setting : settings) {
        if (SUCCEEDED(setting.result)) continue;
        LogPrintf("Couldn't set the link's %s 0x%.8X\n", setting.what, static_cast<unsigned>(setting.result));
        if (setting.needed) complete = false;
    }
    if (!complete) {
        LogPrintf("Unable to save '%s'\n", link);
        return 1;
    }

    ComPointer<IPersistFile> file;
    result = shell_link->QueryInterface(IID_IPersistFile, file.OutVoid());
    if (FAILED(result) || !file.Get()) {
        LogPrintf("Couldn't query ShellLink 0x%.8X\n", static_cast<unsigned>(result));
        return 1;
    }
    char written[EXPAND_PATH_SIZE];
    // The journal is told before the save and yields the path actually saved to; JournalFileAfter
    // follows only a successful save, so any failure in between leaves just the before-call.
    if (!JournalFileBefore(link, written, nullptr)) return 1;
    wchar_t wide[EXPAND_PATH_SIZE];
    // IPersistFile::Save takes a wide path, so the ANSI path is converted with the system code
    // page.
    if (!MultiByteToWideChar(CP_ACP, 0, written, -1, wide, EXPAND_PATH_SIZE)) {
        LogPrintf("Unable to save '%s' (0x%.8X)\n", link, static_cast<unsigned>(GetLastError()));
        return 1;
    }
    result = file->Save(wide, TRUE);
    if (FAILED(result)) {
        LogPrintf("Unable to save '%s' 0x%.8X\n", link, static_cast<unsigned>(result));
        return 1;
    }
    JournalFileAfter(link, written);
    SetupReportShortcut(link);
    return 1;
}

// An overlong group path is only logged, and the current group stays as it was.
int HandleCreateGroup(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    char group[GROUP_PATH_SIZE];
    if (!ReadWithin(arguments, consumed, group, sizeof group, "Group path")) return 1;
    return GroupCreate(group);
}

// The arguments are icon index, target, link arguments and item name, in that order. The checked
// reads are joined with &= rather than &&, so all three run and consumed ends past every one even
// when one is refused.
int HandleAddItem(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    char icon[LINK_ICON_SIZE];
    char target[SCRIPT_FIELD_SIZE];
    char link_arguments[SCRIPT_FIELD_SIZE];
    char item[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, icon, consumed);
    int fits = ReadWithin(arguments, consumed, target, sizeof target, "Item target");
    fits &= ReadWithin(arguments, consumed, link_arguments, sizeof link_arguments, "Item arguments");
    fits &= ReadWithin(arguments, consumed, item, sizeof item, "Item name");
    if (!fits) return 1;
    int icon_index = ArgInteger(icon);
    // A negative icon index becomes 0.
    return ShortcutCreate(script, target, link_arguments, icon_index < 0 ? 0 : icon_index, item);
}
