// The undo steps of the uninstaller (Win32).

#include "undo.h"

#include <windows.h>

#include "bramble-core.h"
#include "bramble-str.h"
#include "programs.h"
#include "shortcuts.h"
#include "winhelpr.h"

namespace {

// A registry key that closes itself.
class Key {
public:
    Key(HKEY root, const char* path, REGSAM access) {
        if (RegOpenKeyExA(root, path, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

void Fail(UndoReport* report, const char* path) {
    LogPrintf("Unable to remove '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
    for (int i = 0; i < report->failed.count; ++i) {
        if (StrEqualNoCase(report->failed.paths[i], path)) return;
    }
    PathList* list = &report->failed;
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 8;
        auto* paths = static_cast<char(*)[EXPAND_PATH_SIZE]>(MemoryAlloc(capacity * EXPAND_PATH_SIZE));
        for (int i = 0; i < list->count; ++i) StrCopy(paths[i], list->paths[i]);
        if (list->paths != nullptr) MemoryFree(&list->paths, list->capacity * EXPAND_PATH_SIZE);
        list->paths = paths;
        list->capacity = capacity;
    }
    StrCopy(list->paths[list->count++], path);
}

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes a file; one that is not there counts as removed.
int RemoveFile(const char* path, UndoReport* report) {
    if (DeleteFileA(path) || Gone(GetLastError())) {
        LogPrintf("Removed '%s'\n", path);
        return 1;
    }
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
// the deepest up; stops at the first that is not empty or not below root.
void RemoveEmptyParents(const char* path, const char* root) {
    int root_length = StrLen(root);
    while (root_length > 0 && root[root_length - 1] == '\\') --root_length;
    char folder[EXPAND_PATH_SIZE];
    StrCopy(folder, path);
    while (ParentOf(folder, folder)) {
        if (StrLen(folder) <= root_length || !StrEqualNoCaseN(folder, root, root_length) ||
            folder[root_length] != '\\') {
            return;
        }
        if (!RemoveDirectoryA(folder)) return;
        LogPrintf("Removed folder '%s'\n", folder);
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
        LogPrintf("Removed folder '%s'\n", path);
        RemoveEmptyParents(path, root);
    }
}

void RemoveRegistry(const Script* script, UndoReport* report) {
    char key[EXPAND_PATH_SIZE];
    if (script->uninstall_name[0] && UninstallEntryKey(script, key)) {
        LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            SetLastError(result);
            char shown[EXPAND_PATH_SIZE + 24] = "HKEY_LOCAL_MACHINE\\";
            StrAppend(shown, key);
            Fail(report, shown);
        }
    }
    if (!script->registry_path[0]) return;
    bool empty = false;
    {
        Key product(HKEY_CURRENT_USER, script->registry_path, KEY_ALL_ACCESS);
        if (product.get() == nullptr) return;  // never recorded, or already gone
        LONG result = RegDeleteValueA(product.get(), "Install Path");
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            SetLastError(result);
            Fail(report, "Install Path");
        }
        DWORD subkeys = 1, values = 1;
        empty = RegQueryInfoKeyA(product.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                subkeys == 0 && values == 0;
    }
    // The product's key goes only when nothing else of the product is in it.
    if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, script->registry_path);
}

}  // namespace

int UndoFindInstallPath(const Script* script, char* path) {
    CheckPointer(script);
    CheckPointer(path);
    if (script->registry_path[0]) {
        Key product(HKEY_CURRENT_USER, script->registry_path, KEY_READ);
        char value[SCRIPT_FIELD_SIZE] = {};
        DWORD type = 0, size = sizeof value - 1;
        if (product.get() != nullptr &&
            RegQueryValueExA(product.get(), "Install Path", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && value[0]) {
            StrCopy(path, value);
            return 1;
        }
    }
    return DirProgram(path, SCRIPT_FIELD_SIZE);
}

int UndoRun(const Script* script, const UninstallPlan* plan, UndoReport* report) {
    CheckPointer(script);
    CheckPointer(plan);
    CheckPointer(report);
    UnregisterComponents(plan, report);
    RemoveShortcuts(plan, report);
    for (int i = 0; i < plan->files.count; ++i) RemoveFile(plan->files.paths[i], report);
    for (int i = 0; i < plan->files.count; ++i) RemoveEmptyParents(plan->files.paths[i], script->install_path);
    // Empty only when the uninstaller stands elsewhere; otherwise its helper
    // removes the folder after the uninstaller's own file.
    if (RemoveDirectoryA(script->install_path)) LogPrintf("Removed folder '%s'\n", script->install_path);
    RemoveRegistry(script, report);
    for (int i = 0; i < plan->skipped.count; ++i) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        Fail(report, plan->skipped.paths[i]);
    }
    return report->failed.count == 0;
}

int UndoReportFree(UndoReport* report) {
    CheckPointer(report);
    if (report->failed.paths != nullptr) MemoryFree(&report->failed.paths, report->failed.capacity * EXPAND_PATH_SIZE);
    report->failed = PathList{};
    return 1;
}

int UndoScheduleSelf(const char* install_path) {
    CheckPointer(install_path);
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    char folder[EXPAND_PATH_SIZE];
    StrCopy(folder, install_path);
    int folder_length = StrLen(folder);
    if (folder_length > 0 && folder[folder_length - 1] == '\\') folder[folder_length - 1] = '\0';

    char script_path[MAX_PATH];
    char temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, temp) || !GetTempFileNameA(temp, "uns", 0, script_path)) return 0;
    // GetTempFileName made the file; the command processor wants ".bat".
    char batch[MAX_PATH + 4];
    StrCopy(batch, script_path);
    StrAppend(batch, ".bat");
    DeleteFileA(script_path);

    // Retries until the program has ended and its file is gone (a bounded
    // number of times), then takes the folder if it is empty, then itself.
    char text[4 * MAX_PATH + 4 * EXPAND_PATH_SIZE + 256] = "@echo off\r\nset n=0\r\n:again\r\ndel /f /q \"";
    StrAppend(text, self);
    StrAppend(text, "\" >nul 2>&1\r\nif not exist \"");
    StrAppend(text, self);
    StrAppend(text, "\" goto gone\r\nset /a n=n+1\r\nif %n% lss 20000 goto again\r\n:gone\r\nrmdir \"");
    StrAppend(text, folder);
    StrAppend(text, "\" >nul 2>&1\r\ndel /f /q \"");
    StrAppend(text, batch);
    StrAppend(text, "\"\r\n");

    HANDLE file = CreateFileA(batch, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, text, StrLen(text), &written, nullptr);
    CloseHandle(file);
    if (!wrote || written != static_cast<DWORD>(StrLen(text))) {
        DeleteFileA(batch);
        return 0;
    }

    char command[MAX_PATH + 32] = "cmd.exe /c \"";
    StrAppend(command, batch);
    StrAppend(command, "\"");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, temp,
                        &startup, &process)) {
        LogPrintf("Unable to start the removal of '%s' (0x%.8X)\n", self, static_cast<unsigned>(GetLastError()));
        DeleteFileA(batch);
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LogPrintf("Removal of '%s' scheduled\n", self);
    return 1;
}
