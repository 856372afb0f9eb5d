// Registry records of the installation, through the registry helpers.
#include "registration.h"

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "payload-win32.h"
#include "journal-win32.h"
#include "problem.h"
#include "setup-report.h"
#include "uninstall-record.h"
#include "winhelpr.h"

namespace {

// Fatal reports name this module as the log shows it.
constexpr const char* kRegistrationFile = "command.c";

// Opens the key, or creates it when it does not exist; ends the installer
// when neither works, since every later record would be lost silently.
void KeyOpenOrCreate(RegistryKey* key, int root, const char* path) {
    JournalRegistryKey(root, path);  // what it holds now, for a rollback
    if (RegistryExists(root, path)) {
        if (!RegistryOpen(key->Out(), root, path)) {
            SetSourcePos(kRegistrationFile, __LINE__);
            Abort("Unable to open key '%s'\n", path);
        }
        return;
    }
    if (!RegistryCreate(key->Out(), root, path)) {
        SetSourcePos(kRegistrationFile, __LINE__);
        Abort("Unable to create key '%s'\n", path);
    }
}

// The uninstall entry's key path, for the report.
struct EntryKey {
    HKEY key;
    const char* path;
};

// A string value of the uninstall entry, or, when its source is empty, no
// such value: one that an earlier installation wrote would outlive its source.
void EntryString(const EntryKey& entry, const char* name, const char* text) {
    if (!text[0]) {
        RegDeleteValueA(entry.key, name);
        return;
    }
    if (!RegistrySetString(entry.key, name, text)) {
        LogPrintf("Unable to set %s\n", name);
        return;
    }
    SetupReportValue("HKEY_LOCAL_MACHINE", entry.path, name);
}

// A DWORD value of the uninstall entry; none for 0 when zero_means_none.
void EntryNumber(const EntryKey& entry, const char* name, DWORD number, bool zero_means_none) {
    if (number == 0 && zero_means_none) {
        RegDeleteValueA(entry.key, name);
        return;
    }
    if (RegSetValueExA(entry.key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) !=
        ERROR_SUCCESS) {
        LogPrintf("Unable to set %s\n", name);
        return;
    }
    SetupReportValue("HKEY_LOCAL_MACHINE", entry.path, name);
}

// The icon the list of installed software shows: the program of the first
// ADD ITEM of the script (with its icon number when not 0), else the
// uninstaller.
void EntryIcon(const Script* script, const char* uninstaller, char* icon) {
    StrCopy(icon, uninstaller);
    const char* const end = script->data + script->size;
    ScriptCommand command;
    for (const char* at = script->data; ScriptNextCommand(at, end, &command); at = command.mark + 1) {
        if (!StrEqual(command.keyword, "ADD ITEM")) continue;
        char number[SCRIPT_FIELD_SIZE];
        char target[SCRIPT_FIELD_SIZE];
        int consumed = 0;
        ArgReadLine(command.arguments, number, &consumed);
        ArgReadLine(command.arguments, target, &consumed);
        char path[EXPAND_PATH_SIZE];
        if (!target[0] || !ExpandPathWithin(script, target, path, MAX_PATH)) return;
        int index = ArgInteger(number);
        if (index > 0) {
            std::snprintf(icon, EXPAND_PATH_SIZE, "%s,%d", path, index);
        } else {
            StrCopy(icon, path);
        }
        return;
    }
}

// Kilobytes INSTALL wrote: the files on its list and the uninstaller.
DWORD EntryKilobytes() {
    uint32_t uninstaller_size = 0;
    const InstallRecord* record = PayloadWritten(&uninstaller_size);
    unsigned long long bytes = uninstaller_size;
    for (int i = 0; i < record->count; ++i)
        if (record->entries[i].kind == RECORD_FILE) bytes += record->entries[i].size;
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

// The rest of the uninstall entry, from what the script says; a value whose
// source is empty is not written.
void UninstallEntryDetails(const Script* script, const EntryKey& entry, const char* uninstaller) {
    EntryString(entry, "DisplayVersion", script->product_version);
    EntryString(entry, "Publisher", script->company_name);
    EntryString(entry, "InstallLocation", script->install_path);
    char icon[EXPAND_PATH_SIZE];
    EntryIcon(script, uninstaller, icon);
    EntryString(entry, "DisplayIcon", icon);
    EntryNumber(entry, "EstimatedSize", EntryKilobytes(), true);
    // The uninstaller quoted (its path may hold blanks), asking nothing.
    char quiet[EXPAND_PATH_SIZE + 16] = "";
    if (uninstaller[0]) std::snprintf(quiet, sizeof quiet, "\"%s\" -silent", uninstaller);
    EntryString(entry, "QuietUninstallString", quiet);
    EntryString(entry, "URLUpdateInfo", script->update_url);
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    EntryString(entry, "InstallDate", date);
    // Nothing to change or repair in place: the installer itself does that.
    EntryNumber(entry, "NoModify", 1, false);
    EntryNumber(entry, "NoRepair", 1, false);
}

}  // namespace

void InstallPathRecord(const Script* script) {
    CheckPointer(script);
    if (!script->registry_path[0]) return;
    RegistryKey key;
    KeyOpenOrCreate(&key, ROOT_CURRENT_USER, script->registry_path);
    if (!RegistrySetString(key.Get(), "Install Path", script->install_path)) {
        LogPrintf("Unable to set Install Path\n");
        return;
    }
    SetupReportValue("HKEY_CURRENT_USER", script->registry_path, "Install Path");
}

int InstallPathRead(const Script* script, char* path, int size) {
    CheckPointer(script);
    CheckPointer(path);
    path[0] = '\0';
    if (!script->registry_path[0]) return 0;
    RegistryKey key;
    if (!RegistryOpen(key.Out(), ROOT_CURRENT_USER, script->registry_path)) {
        LogPrintf("Unable to open '%s'\n", script->registry_path);
        return 0;
    }
    char recorded[REGISTRY_VALUE_SIZE];
    if (!RegistryFindValue(key.Get(), "Install Path", recorded)) {
        LogPrintf("Unable to get Install Path\n");
        return 0;
    }
    if (StrLen(recorded) >= size) return 0;
    StrCopy(path, recorded);
    return 1;
}

void UninstallEntryWrite(const Script* script) {
    CheckPointer(script);
    // A key past the buffer is past the registry's 255-character names too:
    // it could not be made.
    char path[EXPAND_PATH_SIZE];
    if (!UninstallEntryKey(script, path)) {
        SetSourcePos(kRegistrationFile, __LINE__);
        Abort("Unable to create key '%s'\n", path);
    }
    char name[REGISTRATION_TEXT_SIZE];
    std::snprintf(name, sizeof name, "%s %s", script->company_name, script->product_name);
    char uninstaller[EXPAND_PATH_SIZE];
    ExpandPath(script, script->uninstall_name, uninstaller);

    RegistryKey key;
    KeyOpenOrCreate(&key, ROOT_LOCAL_MACHINE, path);
    const EntryKey entry = {key.Get(), path};
    EntryString(entry, "DisplayName", name);
    EntryString(entry, "UninstallString", uninstaller);
    UninstallEntryDetails(script, entry, uninstaller);
}


int HandleDone(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    if (script->uninstall_name[0]) UninstallEntryWrite(script);
    char message[REGISTRATION_TEXT_SIZE];
    ArgReadLine(arguments, message, consumed);
    if (!script->text[0]) StrCopy(script->text, "Installation Complete!");
    ShowMessage(message, script->text);
    script->text[0] = '\0';
    return 1;
}
