// Registry records of the installation, through the registry helpers.
#include "registration.h"

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "problem.h"
#include "winhelpr.h"

namespace {

// Fatal reports name this module as the log shows it.
constexpr const char* kRegistrationFile = "command.c";

// Opens the key, or creates it when it does not exist; ends the installer
// when neither works, since every later record would be lost silently.
void KeyOpenOrCreate(RegistryKey* key, int root, const char* path) {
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

void UninstallEntryWrite(const Script* script) {
    CheckPointer(script);
    // Company and product names are 159 characters each: both fit.
    char path[REGISTRATION_TEXT_SIZE];
    std::snprintf(path, sizeof path, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s %s",
                  script->company_name, script->product_name);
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
    ShowProblem(message, script->text);
    script->text[0] = '\0';
    return 1;
}
