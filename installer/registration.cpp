// Registry records of the installation, through the registry helpers.
#include "registration.h"

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "journal.h"
#include "problem.h"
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

}  // namespace

void InstallPathRecord(const Script* script) {
    CheckPointer(script);
    if (!script->registry_path[0]) return;
    RegistryKey key;
    KeyOpenOrCreate(&key, ROOT_CURRENT_USER, script->registry_path);
    if (!RegistrySetString(key.Get(), "Install Path", script->install_path)) LogPrintf("Unable to set Install Path\n");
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
    if (!RegistrySetString(key.Get(), "DisplayName", name)) LogPrintf("Unable to set DisplayName\n");
    if (!RegistrySetString(key.Get(), "UninstallString", uninstaller)) LogPrintf("Unable to set UninstallString\n");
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
