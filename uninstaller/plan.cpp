// The uninstaller's keyword table and the plan its handlers fill.

#include "plan.h"

#include <array>
#include <cstring>
#include <cstddef>
#include <utility>

#include "bramble-core.h"
#include "bramble-str.h"
#include "keywords.h"
#include "payload.h"
#include "programs.h"

namespace {

// Arguments that are read only to be stepped over: the longest the installer
// accepts (EXECUTE's parameters) and a terminator.
constexpr int SKIP_SIZE = 320;
// The longest full path the installer registers a library at (MAX_PATH).
constexpr int PATH_LIMIT = 260;

UninstallPlan plan;

int LoggedBox(const char* text, const char*, unsigned) {
    LogPrintf("Not shown: %s\n", text);
    return SHELL_ANSWER_OK;
}

// Set by INSTALL PATH when the finder knows no folder.
int install_path_missing = 0;

// Appends text to out (size bytes); 0 when the whole would not fit.
int Join(char* out, int size, const char* text) {
    int length = StrLen(out);
    if (length + StrLen(text) >= size) return 0;
    StrAppend(out, text);
    return 1;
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
            PathListAdd(&plan.skipped, name);
            continue;
        }
        // A name the installer could not place stopped it: nothing of it is on disk.
        if (!fits || !ExpandPathWithin(script, name, path, PAYLOAD_NAME_SIZE)) continue;
        PathListAdd(&plan.files, path);
    }
    return 1;
}

int HandleCreateGroup(Script*, const char* arguments, int* consumed) {
    char group[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, group, consumed);
    // The group stays current for the links that follow (the last entry).
    return PathListAdd(&plan.groups, group);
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
        PathListAdd(&plan.links, link);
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
    if (ExpandPathWithin(script, library, path, PATH_LIMIT)) PathListAdd(&plan.components, path);
    return 1;
}

// The uninstaller's own handlers: the settings it needs and the commands whose
// effects it undoes. Every other keyword of the table is stepped over with as
// many arguments as the table gives it.
struct OwnHandler {
    const char* keyword;
    CommandHandler handler;
};
constexpr OwnHandler kOwnHandlers[] = {
    {"COMPANY NAME", Store<&Script::company_name>},
    {"PRODUCT NAME", Store<&Script::product_name>},
    {"PRODUCT VERSION", Store<&Script::product_version>},
    {"FILE LIST", HandleFileList},
    {"CREATE GROUP", HandleCreateGroup},
    {"ADD ITEM", HandleAddItem},
    {"OLE", HandleOle},
    {"UPDATE URL", Store<&Script::update_url>},
    {"INSTALL", HandleInstall},
    {"REGISTRY PATH", Store<&Script::registry_path>},
    {"INSTALL DIR", Store<&Script::install_dir>},
    {"INSTALL PATH", HandleInstallPath},
    {"UNINSTALL NAME", Store<&Script::uninstall_name>},
};

// Skip<N> for every argument count a keyword may have.
template <int... N>
constexpr std::array<CommandHandler, sizeof...(N)> Skippers(std::integer_sequence<int, N...>) {
    return {Skip<N>...};
}
constexpr auto kSkip = Skippers(std::make_integer_sequence<int, COMMAND_ARGS_MAX + 1>());

constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The handler of table row I, chosen at compile time.
template <size_t I>
constexpr CommandHandler RowHandler() {
    for (const OwnHandler& own : kOwnHandlers)
        if (SameText(own.keyword, CommandTable[I].keyword)) return own.handler;
    return kSkip[CommandTable[I].count];
}

template <size_t... I>
constexpr std::array<CommandHandler, sizeof...(I)> RowHandlers(std::index_sequence<I...>) {
    return {RowHandler<I>()...};
}
constexpr auto kRowHandlers = RowHandlers(std::make_index_sequence<COMMAND_TABLE_SIZE>());

// Registers row I with its keyword and handler, both constants here: nothing
// else of the table is kept in the program.
template <size_t I>
void RegisterRow() {
    CommandRegister(CommandTable[I].keyword, RowHandler<I>());
}

template <size_t... I>
void RegisterRows(std::index_sequence<I...>) {
    (RegisterRow<I>(), ...);
}

}  // namespace

const UninstallPlan* UninstallPlanGet() { return &plan; }

CommandHandler UninstallHandler(const char* keyword) {
    CheckPointer(keyword);
    for (size_t i = 0; i < kRowHandlers.size(); ++i)
        if (StrEqualNoCase(CommandTable[i].keyword, keyword)) return kRowHandlers[i];
    return nullptr;
}

int UninstallCommandsInit() {
    RegisterRows(std::make_index_sequence<COMMAND_TABLE_SIZE>());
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
    // A keyword the table does not know means a damaged record, which the
    // uninstaller reports in its own words: the executor's box about the
    // installer's script is logged, not shown.
    ShellBoxHook previous = ShellSetBoxHook(LoggedBox);
    int ran = ScriptRun(script, nullptr);
    ShellSetBoxHook(previous);
    if (install_path_missing) {
        LogPrintf("Unable to find the install folder\n");
        return 0;
    }
    return ran;
}

int PathListAdd(PathList* list, const char* path) {
    CheckPointer(list);
    CheckPointer(path);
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

int PathListFree(PathList* list) {
    CheckPointer(list);
    if (list->paths != nullptr) MemoryFree(&list->paths, list->capacity * EXPAND_PATH_SIZE);
    *list = PathList{};
    return 1;
}

int UninstallPlanFree() {
    PathListFree(&plan.components);
    PathListFree(&plan.groups);
    PathListFree(&plan.links);
    PathListFree(&plan.files);
    PathListFree(&plan.skipped);
    plan.installed = 0;
    return 1;
}
