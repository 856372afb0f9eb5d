// The uninstaller's keyword table and the plan its handlers fill.

#include "plan.h"

#include <cstring>

#include "bramble-core.h"
#include "bramble-str.h"
#include "payload.h"
#include "programs.h"

namespace {

// Arguments that are read only to be stepped over: the longest the installer
// accepts (EXECUTE's parameters) and a terminator.
constexpr int SKIP_SIZE = 320;
// The longest full path the installer registers a library at (MAX_PATH).
constexpr int PATH_LIMIT = 260;

UninstallPlan plan;

// Set by INSTALL PATH when the finder knows no folder.
int install_path_missing = 0;

// Appends text to out (size bytes); 0 when the whole would not fit.
int Join(char* out, int size, const char* text) {
    int length = StrLen(out);
    if (length + StrLen(text) >= size) return 0;
    StrAppend(out, text);
    return 1;
}

int Add(PathList* list, const char* path) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 8;
        auto* paths = static_cast<char(*)[EXPAND_PATH_SIZE]>(MemoryAlloc(capacity * EXPAND_PATH_SIZE));
        if (list->count > 0) std::memcpy(paths, list->paths, list->count * EXPAND_PATH_SIZE);
        if (list->paths != nullptr) MemoryFree(&list->paths, list->capacity * EXPAND_PATH_SIZE);
        list->paths = paths;
        list->capacity = capacity;
    }
    list->paths[list->count][0] = '\0';
    if (!Join(list->paths[list->count], EXPAND_PATH_SIZE, path)) return 0;
    ++list->count;
    return 1;
}

void Free(PathList* list) {
    if (list->paths != nullptr) MemoryFree(&list->paths, list->capacity * EXPAND_PATH_SIZE);
    *list = PathList{};
}

// Steps over Args arguments.
template <int Args>
int Skip(Script*, const char* arguments, int* consumed) {
    char ignored[SKIP_SIZE];
    for (int i = 0; i < Args; ++i) ArgReadLine(arguments, ignored, consumed);
    return 1;
}

// One text setting, read as the installer reads it.
template <char (Script::*Field)[SCRIPT_FIELD_SIZE]>
int Store(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->*Field, consumed);
}

int HandleInstallPath(Script* script, const char* arguments, int* consumed) {
    char prompt[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, prompt, consumed);
    install_path_missing = !plan.find_install_path(script, script->install_path);
    return !install_path_missing;
}

int HandleInstall(Script* script, const char*, int*) {
    plan.installed = 1;
    // The installer recorded the folder it installed into at this very
    // command: what the finder reads back is what the names were expanded
    // against.
    install_path_missing = !plan.find_install_path(script, script->install_path);
    if (install_path_missing) return 0;
    const char* position = script->file_list;
    for (int i = 0; i < script->file_count && position != nullptr; ++i) {
        char name[PAYLOAD_NAME_SIZE];
        char path[EXPAND_PATH_SIZE];
        int fits = PayloadNextName(&position, name);
        // The installer's folder and the current folder are those of another
        // program now: what went there cannot be found again.
        bool unknown_folder = name[0] == '$' && (name[1] == '3' || name[1] == '5');
        if (unknown_folder) {
            LogPrintf("Skipped '%s': its folder is not known now\n", name);
            Add(&plan.skipped, name);
            continue;
        }
        // A name the installer could not place stopped it: nothing of it is on disk.
        if (!fits || !ExpandPathWithin(script, name, path, PAYLOAD_NAME_SIZE)) continue;
        Add(&plan.files, path);
    }
    return 1;
}

int HandleCreateGroup(Script*, const char* arguments, int* consumed) {
    char group[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, group, consumed);
    // The group stays current for the links that follow (the last entry).
    return Add(&plan.groups, group);
}

int HandleAddItem(Script*, const char* arguments, int* consumed) {
    char icon[20], target[SCRIPT_FIELD_SIZE], parameters[SCRIPT_FIELD_SIZE], item[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, icon, consumed);
    ArgReadLine(arguments, target, consumed);
    ArgReadLine(arguments, parameters, consumed);
    ArgReadLine(arguments, item, consumed);
    const char* group = plan.groups.count > 0 ? plan.groups.paths[plan.groups.count - 1] : "";
    char link[EXPAND_PATH_SIZE] = "";
    if (Join(link, EXPAND_PATH_SIZE, group) && (!group[0] || Join(link, EXPAND_PATH_SIZE, "\\")) &&
        Join(link, EXPAND_PATH_SIZE, item) && Join(link, EXPAND_PATH_SIZE, ".lnk")) {
        Add(&plan.links, link);
    }
    return 1;
}

int HandleOle(Script* script, const char* arguments, int* consumed) {
    char action[40], library[EXPAND_PATH_SIZE], path[EXPAND_PATH_SIZE];
    ArgReadLine(arguments, action, consumed);
    ArgReadLine(arguments, library, consumed);
    if (!StrEqualNoCase(action, "REGISTER")) return 1;  // the installer unregistered it
    // The installer did not register a library whose path did not fit.
    if (StrLen(library) > PROGRAM_PATH_SIZE - 1) return 1;
    if (ExpandPathWithin(script, library, path, PATH_LIMIT)) Add(&plan.components, path);
    return 1;
}

// Every keyword of the script vocabulary, each with as many arguments as the
// installer's handler reads.
const KeywordEntry kUninstallTable[] = {
    {"COMPANY NAME", Store<&Script::company_name>},
    {"PRODUCT NAME", Store<&Script::product_name>},
    {"PRODUCT VERSION", Store<&Script::product_version>},
    {"TEXT", Skip<1>},
    {"BRAND LIST", Skip<1>},
    {"FILE LIST", HandleFileList},
    {"GRADIENT START", Skip<1>},
    {"GRADIENT END", Skip<1>},
    {"FONT", Skip<2>},
    {"STRING", Skip<9>},
    {"REFRESH", Skip<0>},
    {"CREATE GROUP", HandleCreateGroup},
    {"ADD ITEM", HandleAddItem},
    {"EXECUTE", Skip<4>},
    {"OLE", HandleOle},
    {"AGREEMENT", Skip<1>},
    {"MESSAGE", Skip<1>},
    {"LISTSERVER", Skip<3>},
    {"BREAK", Skip<0>},
    {"UPDATE URL", Store<&Script::update_url>},
    {"INSTALL", HandleInstall},
    {"DONE", Skip<1>},
    {"REGISTRY PATH", Store<&Script::registry_path>},
    {"INSTALL SIZE", Skip<1>},
    {"INSTALL DIR", Store<&Script::install_dir>},
    {"INSTALL PATH", HandleInstallPath},
    {"UNINSTALL NAME", Store<&Script::uninstall_name>},
};
static_assert(sizeof kUninstallTable / sizeof kUninstallTable[0] == COMMAND_TABLE_SIZE,
              "the uninstaller reads every keyword the installer knows");

}  // namespace

const UninstallPlan* UninstallPlanGet() { return &plan; }

int UninstallCommandsInit() {
    for (const KeywordEntry& entry : kUninstallTable) CommandRegister(entry.keyword, entry.handler);
    return 1;
}

int UninstallPlanRun(Script* script, InstallPathFinder finder) {
    CheckPointer(script);
    CheckPointer(reinterpret_cast<const void*>(finder));
    UninstallPlanFree();
    plan.find_install_path = finder;
    // Until INSTALL PATH (which may find the recorded folder under the
    // script's registry path) the folder is the one the finder knows now.
    install_path_missing = !finder(script, script->install_path);
    int ran = ScriptRun(script, nullptr);
    if (install_path_missing) {
        LogPrintf("Unable to find the install folder\n");
        return 0;
    }
    return ran;
}

int UninstallPlanFree() {
    Free(&plan.components);
    Free(&plan.groups);
    Free(&plan.links);
    Free(&plan.files);
    Free(&plan.skipped);
    plan.installed = 0;
    return 1;
}

int UninstallEntryKey(const Script* script, char* key) {
    CheckPointer(script);
    CheckPointer(key);
    key[0] = '\0';
    if (Join(key, EXPAND_PATH_SIZE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") &&
        Join(key, EXPAND_PATH_SIZE, script->company_name) && Join(key, EXPAND_PATH_SIZE, " ") &&
        Join(key, EXPAND_PATH_SIZE, script->product_name)) {
        return 1;
    }
    key[0] = '\0';
    return 0;
}
