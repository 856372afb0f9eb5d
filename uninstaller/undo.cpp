// The undo steps of the uninstaller (Win32).

#include "undo.h"

#include <windows.h>

#include "bramble-core.h"
#include "bramble-str.h"
#include "programs-win32.h"
#include "registration.h"
#include "uninstall-record.h"
#include "shortcuts.h"
#include "winhelpr.h"

namespace {

// Adds path to list once (letter case ignored).
void Note(PathList* list, const char* path) {
    for (int i = 0; i < list->count; ++i) {
        if (StrEqualNoCase(list->paths[i], path)) return;
    }
    PathListAdd(list, path);
}

void Fail(UndoReport* report, const char* path) {
    LogPrintf("Unable to remove '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
    Note(&report->failed, path);
}

// A file left on purpose: named in the log and in the report with why.
void Keep(UndoReport* report, const char* path, const char* reason) {
    LogPrintf("Kept '%s': %s\n", path, reason);
    int known = report->kept.count;
    char line[EXPAND_PATH_SIZE];
    if (StrLen(path) + StrLen(reason) + 3 < EXPAND_PATH_SIZE) {
        StrCopy(line, path);
        StrAppend(line, " (");
        StrAppend(line, reason);
        StrAppend(line, ")");
        Note(&report->kept, line);
    } else {
        Note(&report->kept, path);
    }
    if (report->kept.count > known) PathListAdd(&report->kept_why, reason);
}

// Something that went: in the log and in the report.
void Removed(UndoReport* report, const char* format, const char* path) {
    LogPrintf(format, path);
    Note(&report->removed, path);
}

// 1 when a and b name the same folder, final backslashes aside.
bool SameFolder(const char* a, const char* b) { return PathIsWithin(a, b) && PathIsWithin(b, a); }

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes a file; one that is not there counts as removed, and one that a
// running program holds goes at the next restart.
int RemoveFile(const char* path, UndoReport* report) {
    if (DeleteFileA(path) || Gone(GetLastError())) {
        Removed(report, "Removed '%s'\n", path);
        return 1;
    }
    // Held open: a sharing violation, or (a running program's own file on
    // Windows) access denied on a file that is not read-only.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path);
    bool held = error == ERROR_SHARING_VIOLATION ||
                (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                 !(attributes & FILE_ATTRIBUTE_READONLY));
    if (held && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LogPrintf("'%s' is in use: it is removed at the next restart\n", path);
        Note(&report->restart, path);
        return 1;
    }
    SetLastError(error);
    Fail(report, path);
    return 0;
}

// The folder part of path (up to its last backslash, excluded) in folder.
// Returns 0 when path has no backslash.
int ParentOf(const char* path, char* folder) {
    StrCopy(folder, path);
    for (int i = StrLen(folder) - 1; i >= 0; --i) {
        if (folder[i] == '\\') {
            folder[i] = '\0';
            return 1;
        }
    }
    return 0;
}

// Removes the empty folders between path's folder and root (excluded), from
// the deepest up; stops at the first that is not empty or not below root
// (compared step by step, so "C:\\App2" is not below "C:\\App").
void RemoveEmptyParents(const char* path, const char* root, UndoReport* report) {
    char folder[EXPAND_PATH_SIZE];
    StrCopy(folder, path);
    while (ParentOf(folder, folder)) {
        if (!PathIsWithin(folder, root) || SameFolder(folder, root)) return;
        if (!RemoveDirectoryA(folder)) return;
        Removed(report, "Removed folder '%s'\n", folder);
    }
}

void UnregisterComponents(const UninstallPlan* plan, UndoReport* report) {
    for (int i = plan->components.count - 1; i >= 0; --i) {
        const char* path = plan->components.paths[i];
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) continue;  // nothing left to unregister
        if (!ComponentRegister(path, 0)) Fail(report, path);
    }
}

void RemoveShortcuts(const UninstallPlan* plan, UndoReport* report) {
    char path[EXPAND_PATH_SIZE];
    for (int i = 0; i < plan->links.count; ++i) {
        if (ProgramsFolderPath(plan->links.paths[i], path, LINK_PATH_SIZE)) RemoveFile(path, report);
    }
    // A group folder goes when it is empty, then its parents below the
    // Programs folder when they are.
    char root[EXPAND_PATH_SIZE];
    if (!ProgramsFolderPath("", root, LINK_PATH_SIZE)) return;
    for (int i = plan->groups.count - 1; i >= 0; --i) {
        if (!ProgramsFolderPath(plan->groups.paths[i], path, LINK_PATH_SIZE)) continue;
        if (!RemoveDirectoryA(path)) continue;  // not empty: something of the user's is in it
        Removed(report, "Removed folder '%s'\n", path);
        RemoveEmptyParents(path, root, report);
    }
}

// 1 when the file at path has size bytes whose CRC-32 is crc.
bool Unchanged(const char* path, uint32_t size, uint32_t crc) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    bool same = high == 0 && low == size;
    constexpr int kChunk = 64 * 1024;  // bytes read at a time
    auto* chunk = static_cast<uint8_t*>(MemoryAlloc(kChunk));
    uint32_t sum = 0;
    for (uint32_t left = size; same && left > 0;) {
        DWORD want = left < static_cast<uint32_t>(kChunk) ? left : kChunk;
        DWORD got = 0;
        if (!ReadFile(file, chunk, want, &got, nullptr) || got != want) same = false;
        sum = Crc32Update(sum, chunk, static_cast<int>(got));
        left -= got;
    }
    MemoryFree(&chunk, kChunk);
    CloseHandle(file);
    return same && sum == crc;
}

// The files and folders on the record's list.
void RemoveRecorded(const InstallRecord* list, UndoReport* report) {
    for (int i = 0; i < list->count; ++i) {
        const RecordEntry& entry = list->entries[i];
        if (entry.kind != RECORD_FILE) continue;
        if (entry.flags & RECORD_EXISTED) {
            Keep(report, entry.path, "there before the installation");
        } else if (GetFileAttributesA(entry.path) == INVALID_FILE_ATTRIBUTES) {
            LogPrintf("Removed '%s' (already gone)\n", entry.path);
        } else if (!Unchanged(entry.path, entry.size, entry.crc)) {
            Keep(report, entry.path, "changed since the installation");
        } else {
            RemoveFile(entry.path, report);
        }
    }
    // Deepest first: a folder is listed before what it holds. Never the
    // folders above the install folder, even when the installation made them.
    for (int i = list->count - 1; i >= 0; --i) {
        const RecordEntry& entry = list->entries[i];
        if (entry.kind != RECORD_FOLDER) continue;
        if (PathIsWithin(list->install_path, entry.path) && !SameFolder(list->install_path, entry.path)) continue;
        if (RemoveDirectoryA(entry.path)) Removed(report, "Removed folder '%s'\n", entry.path);
    }
}

// A string value of an open key into value (size bytes); empty when missing.
void ReadString(HKEY key, const char* name, char* value, DWORD size) {
    DWORD type = 0;
    DWORD length = size - 1;
    value[0] = '\0';
    if (key == nullptr ||
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &length) != ERROR_SUCCESS ||
        type != REG_SZ) {
        value[0] = '\0';
        return;
    }
    value[length < size ? length : size - 1] = '\0';
}

// The uninstall entry and "Install Path" go only while they name this
// installation: after the product was installed again elsewhere they belong
// to that installation.
void RemoveRegistry(const Script* script, const char* program, UndoReport* report) {
    char key[EXPAND_PATH_SIZE];
    if (script->uninstall_name[0] && UninstallEntryKey(script, key)) {
        char named[EXPAND_PATH_SIZE];
        {
            RegistryKey entry;
            if (RegistryOpen(entry.Out(), ROOT_LOCAL_MACHINE, key)) {
                ReadString(entry.Get(), "UninstallString", named, sizeof named);
            } else {
                named[0] = '\0';
            }
        }
        if (named[0] && !StrEqualNoCase(named, program)) {
            LogPrintf("Left the uninstall entry: it names '%s'\n", named);
        } else {
            // The key goes with every value in it.
            LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
            char shown[EXPAND_PATH_SIZE + 24] = "HKEY_LOCAL_MACHINE\\";
            StrAppend(shown, key);
            if (result == ERROR_SUCCESS) {
                Removed(report, "Removed '%s'\n", shown);
            } else if (result != ERROR_FILE_NOT_FOUND) {
                SetLastError(result);
                Fail(report, shown);
            }
        }
    }
    if (!script->registry_path[0]) return;
    bool empty = false;
    {
        char recorded[SCRIPT_FIELD_SIZE];
        if (InstallPathRead(script, recorded, SCRIPT_FIELD_SIZE) && !SameFolder(recorded, script->install_path)) {
            LogPrintf("Left Install Path: it names '%s'\n", recorded);
            return;
        }
        RegistryKey product;
        if (!RegistryOpen(product.Out(), ROOT_CURRENT_USER, script->registry_path)) return;  // never recorded, or gone
        LONG result = RegDeleteValueA(product.Get(), "Install Path");
        if (result == ERROR_SUCCESS) {
            char shown[SCRIPT_FIELD_SIZE + 48] = "HKEY_CURRENT_USER\\";
            StrAppend(shown, script->registry_path);
            StrAppend(shown, "\\Install Path");
            Removed(report, "Removed '%s'\n", shown);
        } else if (result != ERROR_FILE_NOT_FOUND) {
            SetLastError(result);
            Fail(report, "Install Path");
        }
        DWORD subkeys = 1, values = 1;
        empty = RegQueryInfoKeyA(product.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                subkeys == 0 && values == 0;
    }
    // The product's key goes only when nothing else of the product is in it.
    if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, script->registry_path);
}

// Starts program with command line (which it may change) in folder, with
// the handles marked inheritable passed on. Returns 1 when it started.
int Start(char* command, const char* program, const char* folder, BOOL inherit) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, command, nullptr, nullptr, inherit, CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr,
                        folder, &startup, &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

}  // namespace

int UndoInstallFolder(const InstallRecord* list, const char* program, char* path) {
    CheckPointer(list);
    CheckPointer(program);
    CheckPointer(path);
    path[0] = '\0';
    if (list->has_list) {
        StrCopy(path, list->install_path);
        return 1;
    }
    char folder[EXPAND_PATH_SIZE];
    if (!ParentOf(program, folder) || StrLen(folder) + 2 > SCRIPT_FIELD_SIZE) return 0;
    StrCopy(path, folder);
    StrAppend(path, "\\");
    return 1;
}

int UndoRun(const Script* script, const UninstallPlan* plan, const InstallRecord* list, const char* program,
            UndoReport* report) {
    CheckPointer(script);
    CheckPointer(plan);
    CheckPointer(list);
    CheckPointer(program);
    CheckPointer(report);
    UnregisterComponents(plan, report);
    RemoveShortcuts(plan, report);
    if (list->has_list) {
        RemoveRecorded(list, report);
    } else {
        for (int i = 0; i < plan->files.count; ++i) RemoveFile(plan->files.paths[i], report);
        for (int i = 0; i < plan->files.count; ++i)
            RemoveEmptyParents(plan->files.paths[i], script->install_path, report);
        // Empty only when the uninstaller stands elsewhere; otherwise its helper
        // removes the folder after the uninstaller's own file.
        if (RemoveDirectoryA(script->install_path)) Removed(report, "Removed folder '%s'\n", script->install_path);
        for (int i = 0; i < plan->skipped.count; ++i) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            Fail(report, plan->skipped.paths[i]);
        }
    }
    RemoveRegistry(script, program, report);
    return report->failed.count == 0;
}

int UndoReportFree(UndoReport* report) {
    CheckPointer(report);
    PathListFree(&report->removed);
    PathListFree(&report->failed);
    PathListFree(&report->kept);
    PathListFree(&report->kept_why);
    PathListFree(&report->restart);
    return 1;
}

int UndoScheduleSelf(const char* program, const char* install_path, const InstallRecord* list) {
    CheckPointer(program);
    CheckPointer(install_path);
    CheckPointer(list);
    // A private folder for the helper, under a name nobody could have planted:
    // CreateDirectory fails on one that exists, and the next name is tried.
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH - 32) return 0;
    char folder[MAX_PATH];
    LARGE_INTEGER tick = {};
    QueryPerformanceCounter(&tick);
    uint32_t seed = tick.LowPart ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
    bool made = false;
    for (int attempt = 0; attempt < 16 && !made; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        wsprintfA(folder, "%suns%08X", temp, static_cast<unsigned>(seed));
        made = CreateDirectoryA(folder, nullptr) != 0;
    }
    if (!made) return 0;
    char helper[MAX_PATH + 16];
    wsprintfA(helper, "%s\\uninst.exe", folder);

    // The helper waits on this process, takes its file and then the folders
    // that held it, deepest first. Paths travel as quoted arguments that the
    // helper's own reader splits: no command interpreter sees them.
    HANDLE self = nullptr;
    if (!CopyFileA(program, helper, TRUE) ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
        LogPrintf("Unable to prepare the removal of '%s' (0x%.8X)\n", program, static_cast<unsigned>(GetLastError()));
        DeleteFileA(helper);
        RemoveDirectoryA(folder);
        return 0;
    }
    constexpr int kFolders = 8;  // folders the helper takes after the program, at most
    char command[MAX_PATH + 64 + (kFolders + 1) * (EXPAND_PATH_SIZE + 3)];
    wsprintfA(command, "\"%s\" %s%u \"%s\"", helper, UNDO_CLEANUP_SWITCH, static_cast<unsigned>(reinterpret_cast<uintptr_t>(self)),
              program);
    int added = 0;
    auto add = [&](const char* path) {
        if (added == kFolders) return;
        StrAppend(command, " \"");
        StrAppend(command, path);
        // A final backslash would escape the closing quote for other readers.
        int end = StrLen(command);
        while (command[end - 1] == '\\') command[--end] = '\0';
        StrAppend(command, "\"");
        ++added;
    };
    if (list->has_list) {
        for (int i = list->count - 1; i >= 0; --i) {
            const RecordEntry& entry = list->entries[i];
            if (entry.kind != RECORD_FOLDER || !PathIsWithin(program, entry.path)) continue;
            if (PathIsWithin(install_path, entry.path) && !SameFolder(install_path, entry.path)) continue;
            add(entry.path);
        }
    } else {
        add(install_path);
    }
    int started = Start(command, helper, temp, TRUE);
    CloseHandle(self);
    if (!started) {
        LogPrintf("Unable to start the removal of '%s' (0x%.8X)\n", program, static_cast<unsigned>(GetLastError()));
        DeleteFileA(helper);
        RemoveDirectoryA(folder);
        return 0;
    }
    LogPrintf("Removal of '%s' scheduled\n", program);
    return 1;
}

int UndoCleanUp(const char* command_tail) {
    CheckPointer(command_tail);
    char argument[EXPAND_PATH_SIZE];
    if (!GetArg(command_tail, 0, argument, sizeof argument) ||
        !StrEqualNoCaseN(argument, UNDO_CLEANUP_SWITCH, StrLen(UNDO_CLEANUP_SWITCH))) {
        return 0;
    }
    // The uninstaller that started this copy: wait until it has ended.
    uintptr_t value = 0;
    for (const char* at = argument + StrLen(UNDO_CLEANUP_SWITCH); *at >= '0' && *at <= '9'; ++at)
        value = value * 10 + static_cast<uintptr_t>(*at - '0');
    HANDLE parent = reinterpret_cast<HANDLE>(value);
    if (value != 0 && WaitForSingleObject(parent, 120000) != WAIT_OBJECT_0) return 1;
    if (value != 0) CloseHandle(parent);

    // Its file may stay locked for a moment after the end.
    char path[EXPAND_PATH_SIZE];
    if (GetArg(command_tail, 1, path, sizeof path)) {
        for (int attempt = 0; attempt < 100 && !DeleteFileA(path) && !Gone(GetLastError()); ++attempt) Sleep(100);
    }
    for (int n = 2; GetArg(command_tail, n, path, sizeof path); ++n) RemoveDirectoryA(path);

    // This copy and its private folder go after it ends: a command processor
    // retries removing the folder, named by its own characters only (letters
    // and digits, in the temporary folder that is its current folder).
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    char folder[MAX_PATH];
    if (length == 0 || length >= MAX_PATH || !ParentOf(self, folder)) return 1;
    char parent_folder[MAX_PATH];
    if (!ParentOf(folder, parent_folder)) return 1;
    const char* name = folder + StrLen(parent_folder) + 1;
    char system[MAX_PATH];
    UINT system_length = GetSystemDirectoryA(system, MAX_PATH);
    char interpreter[MAX_PATH + 16];
    char command[MAX_PATH + 160];
    bool started = false;
    if (system_length > 0 && system_length < MAX_PATH) {
        wsprintfA(interpreter, "%s\\cmd.exe", system);
        wsprintfA(command, "cmd.exe /c for /l %%i in (1,1,20000) do (rmdir /s /q %s 2>nul & if not exist %s exit)", name,
                  name);
        StrAppend(parent_folder, "\\");
        started = Start(command, interpreter, parent_folder, FALSE);
    }
    if (!started) {
        MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    return 1;
}
