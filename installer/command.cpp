// The keyword table, the argument readers, path expansion and the settings
// handlers. A keyword is identified by its length and quick CRC only, so
// registration refuses two keywords that cannot be told apart that way.
#include "command.h"

#include <climits>

#include "background.h"
#include "bramble-core.h"
#include "bramble-str.h"
#include "destination.h"
#include "dialogs.h"
#include "payload.h"
#include "programs.h"
#if defined(_WIN32)
#include "registration.h"
#include "shortcuts.h"
#endif

namespace {

// Allocations and fatal reports name this file as the log shows it.
constexpr const char* kCommandFile = "command.c";

struct CommandState {
    Command* head = nullptr;  // longest keyword first
};
CommandState commands;

// Bytes below 0x20 (0x16, CR, LF, tab, the zero byte) end an argument.
bool EndsArgument(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Appends source to result (length characters so far), cut at the buffer's end.
int AppendBounded(char* result, int length, const char* source) {
    while (*source && length < EXPAND_PATH_SIZE - 1) result[length++] = *source++;
    result[length] = '\0';
    return length;
}

// ---- Settings handlers --------------------------------------------------------

int HandleCompanyName(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->company_name, consumed);
}

int HandleProductName(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->product_name, consumed);
}

int HandleProductVersion(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->product_version, consumed);
}

int HandleText(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->text, consumed);
}

int HandleRegistryPath(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->registry_path, consumed);
}

int HandleUpdateUrl(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->update_url, consumed);
}

int HandleInstallSize(Script* script, const char* arguments, int* consumed) {
    char line[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, line, consumed);
    script->install_size = ArgInteger(line);  // kilobytes; replaces any earlier value
    return 1;
}

// A pause point: the executor turns the 0 into a pause, not a failure.
int HandleBreak(Script*, const char*, int*) { return 0; }

// The installation commands that need the Win32 shell (dialogs, files,
// registry, links, programs) have handlers in the win32 build only; elsewhere
// their keywords read as unknown.
#if defined(_WIN32)
constexpr CommandHandler kInstallPath = HandleInstallPath;
constexpr CommandHandler kInstall = HandleInstall;
constexpr CommandHandler kDone = HandleDone;
constexpr CommandHandler kCreateGroup = HandleCreateGroup;
constexpr CommandHandler kAddItem = HandleAddItem;
constexpr CommandHandler kExecute = HandleExecute;
constexpr CommandHandler kOle = HandleOle;
#else
constexpr CommandHandler kInstallPath = nullptr;
constexpr CommandHandler kInstall = nullptr;
constexpr CommandHandler kDone = nullptr;
constexpr CommandHandler kCreateGroup = nullptr;
constexpr CommandHandler kAddItem = nullptr;
constexpr CommandHandler kExecute = nullptr;
constexpr CommandHandler kOle = nullptr;
#endif

}  // namespace

// Every keyword of the script and its handler, in the order they register.
const KeywordEntry CommandTable[COMMAND_TABLE_SIZE] = {
    {"COMPANY NAME", HandleCompanyName},
    {"PRODUCT NAME", HandleProductName},
    {"PRODUCT VERSION", HandleProductVersion},
    {"TEXT", HandleText},
    {"BRAND LIST", HandleBrandList},
    {"FILE LIST", HandleFileList},
    {"GRADIENT START", CommandGradientStart},
    {"GRADIENT END", CommandGradientEnd},
    {"FONT", CommandFont},
    {"STRING", CommandString},
    {"REFRESH", CommandRefresh},
    {"CREATE GROUP", kCreateGroup},
    {"ADD ITEM", kAddItem},
    {"EXECUTE", kExecute},
    {"OLE", kOle},
    {"AGREEMENT", CommandAgreement},
    {"MESSAGE", CommandMessage},
    {"LISTSERVER", HandleListServer},
    {"BREAK", HandleBreak},
    {"UPDATE URL", HandleUpdateUrl},
    {"INSTALL", kInstall},
    {"DONE", kDone},
    {"REGISTRY PATH", HandleRegistryPath},
    {"INSTALL SIZE", HandleInstallSize},
    {"INSTALL DIR", HandleInstallDir},
    {"INSTALL PATH", kInstallPath},
    {"UNINSTALL NAME", HandleUninstallName},
};

// ---- The table ----------------------------------------------------------------

int CommandsInit() {
    for (const KeywordEntry& spec : CommandTable)
        if (spec.handler) CommandRegister(spec.keyword, spec.handler);
    return 1;
}

int CommandsRemove() {
    while (Command* entry = commands.head) {
        commands.head = entry->next;
        MemoryFree(&entry, static_cast<int>(sizeof(Command)), kCommandFile, __LINE__);
    }
    return 1;
}

int CommandRegister(const char* keyword, CommandHandler handler) {
    CheckPointer(keyword);
    CheckPointer(reinterpret_cast<const void*>(handler));
    int length = StrLen(keyword);
    if (length >= SCRIPT_KEYWORD_SIZE) {
        SetSourcePos(kCommandFile, 107);
        Abort("Command keyword too long (%s) (%d > %d)\n", keyword, length, SCRIPT_KEYWORD_SIZE);
    }
    auto* entry = static_cast<Command*>(MemoryAlloc(sizeof(Command), kCommandFile, __LINE__));
    entry->length = length;
    entry->handler = handler;
    StrCopy(entry->keyword, keyword);
    QuickCrc(entry->keyword, &entry->quick_crc);

    for (const Command* old = commands.head; old; old = old->next) {
        if (old->quick_crc != entry->quick_crc) continue;
        LogPrintf("Matching quick CRC's (%s) and (%s)\n", old->keyword, entry->keyword);
        if (old->length == entry->length) {
            SetSourcePos(kCommandFile, 120);
            Abort("Matching lengths failure (%d)\n", length);
        }
    }

    // Before the first entry that is not longer: among equal lengths the
    // later registration comes first.
    Command** link = &commands.head;
    while (*link && (*link)->length > length) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    return 1;
}

const Command* CommandFind(const char* keyword, int* visited) {
    CheckPointer(keyword);
    int length = StrLen(keyword);
    uint32_t crc = 0;
    QuickCrc(keyword, &crc);
    int steps = 0;
    const Command* found = nullptr;
    for (const Command* entry = commands.head; entry; entry = entry->next) {
        ++steps;
        if (entry->length < length) break;  // every later entry is shorter still
        if (entry->length == length && entry->quick_crc == crc) {
            found = entry;
            break;
        }
    }
    if (visited) *visited = steps;
    return found;
}

int CommandExists(const char* keyword) { return CommandFind(keyword, nullptr) != nullptr; }

int CommandDispatch(const char* keyword, Script* script, const char* arguments, int* consumed) {
    CheckPointer(consumed);
    *consumed = 0;
    const Command* entry = CommandFind(keyword, nullptr);
    if (!entry) return 0;
    return entry->handler(script, arguments, consumed);
}

// ---- Argument readers -------------------------------------------------------

int ArgReadLine(const char* base, char* destination, int size, int* consumed) {
    CheckPointer(base);
    CheckPointer(destination);
    CheckPointer(consumed);
    const char* at = base + *consumed;
    int length = 0;  // bytes of the argument
    int kept = 0;    // bytes that fit into destination
    while (!EndsArgument(at[length])) {
        if (kept < size - 1) destination[kept++] = at[length];
        ++length;
    }
    if (size > 0) destination[kept] = '\0';
    // Past the terminating byte, except the zero byte after the text.
    *consumed += length + (at[length] != '\0' ? 1 : 0);
    return 1;
}

int ArgCountChar(const char* base, char character, int* count, int* consumed) {
    CheckPointer(base);
    CheckPointer(count);
    CheckPointer(consumed);
    int length = 0;
    for (; !EndsArgument(base[length]); ++length)
        if (base[length] == character) ++*count;
    *consumed = length;
    return 1;
}

int ArgInteger(const char* text) {
    CheckPointer(text);
    while (*text == ' ') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

int ParseByteList(uint8_t* destination, int size, const char* text) {
    CheckPointer(destination);
    CheckPointer(text);
    int stored = 0;
    const char* number = text;
    for (const char* at = text;; ++at) {
        if (*at != ',' && !EndsArgument(*at)) continue;
        // The number runs from its start to this ',' or to the end.
        char digits[SCRIPT_FIELD_SIZE];
        int length = 0;
        for (const char* c = number; c < at && length < SCRIPT_FIELD_SIZE - 1; ++c) digits[length++] = *c;
        digits[length] = '\0';
        if (stored < size) destination[stored++] = static_cast<uint8_t>(ArgInteger(digits) & 0xFF);
        if (*at != ',') break;
        number = at + 1;
    }
    return 1;
}

int ExpandPath(const Script* script, const char* source, char* result) {
    CheckPointer(script);
    CheckPointer(source);
    CheckPointer(result);
    result[0] = '\0';
    if (source[0] != '$') {
        int length = AppendBounded(result, 0, script->install_path);
        AppendBounded(result, length, source);
        return 1;
    }
    if (source[1] == '\0') {  // a lone "$": the install path itself
        AppendBounded(result, 0, script->install_path);
        return 1;
    }

    int found = 1;
    switch (source[1]) {
    case '0':  // the system drive's program folder: "C:\" + "Program Files\"
        found = ShellFolder(SHELL_FOLDER_SYSTEM, result, EXPAND_PATH_SIZE);
        if (found) {
            if (StrLen(result) > 3) result[3] = '\0';
            AppendBounded(result, StrLen(result), "Program Files\\");
        }
        break;
    case '1': found = ShellFolder(SHELL_FOLDER_WINDOWS, result, EXPAND_PATH_SIZE); break;
    case '2': found = ShellFolder(SHELL_FOLDER_SYSTEM, result, EXPAND_PATH_SIZE); break;
    case '3': found = ShellFolder(SHELL_FOLDER_PROGRAM, result, EXPAND_PATH_SIZE); break;
    case '4': found = ShellFolder(SHELL_FOLDER_TEMP, result, EXPAND_PATH_SIZE); break;
    case '5': found = ShellFolder(SHELL_FOLDER_CURRENT, result, EXPAND_PATH_SIZE); break;
    default: AppendBounded(result, 0, script->install_path); break;
    }
    if (!found) {
        result[0] = '\0';
        return 0;
    }
    AppendBounded(result, StrLen(result), source + 2);
    return 1;
}
