// The keyword table and the handlers of the plain settings commands.
#include "keywords.h"

#include "background.h"
#include "bramble-str.h"
#include "destination.h"
#include "dialogs.h"
#include "payload.h"
#include "programs.h"
#include "registration.h"
#include "shortcuts.h"

namespace {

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

// A program that only reads scripts (the uninstaller, built with
// BRAMBLE_SCRIPT_READER) keeps the table without the installer's handlers,
// so that none of them is linked into it.
#if defined(BRAMBLE_SCRIPT_READER)
constexpr bool kRunsCommands = false;
#else
constexpr bool kRunsCommands = true;
#endif
template <CommandHandler Handler>
constexpr CommandHandler Run = kRunsCommands ? Handler : nullptr;

// The commands that need the Win32 shell (dialogs, files, registry, links,
// programs) have handlers in the win32 build only; elsewhere their keywords
// read as unknown to the installer.
#if defined(_WIN32)
constexpr CommandHandler kInstallPath = Run<HandleInstallPath>;
constexpr CommandHandler kInstall = Run<HandleInstall>;
constexpr CommandHandler kDone = Run<HandleDone>;
constexpr CommandHandler kCreateGroup = Run<HandleCreateGroup>;
constexpr CommandHandler kAddItem = Run<HandleAddItem>;
constexpr CommandHandler kExecute = Run<HandleExecute>;
constexpr CommandHandler kOle = Run<HandleOle>;
#else
constexpr CommandHandler kInstallPath = nullptr;
constexpr CommandHandler kInstall = nullptr;
constexpr CommandHandler kDone = nullptr;
constexpr CommandHandler kCreateGroup = nullptr;
constexpr CommandHandler kAddItem = nullptr;
constexpr CommandHandler kExecute = nullptr;
constexpr CommandHandler kOle = nullptr;
#endif

// The longest argument each handler keeps, in characters: its buffer's size
// less the terminator.
constexpr int kField = SCRIPT_FIELD_SIZE - 1;               // a text setting of the Script
constexpr int kLine = BACKGROUND_ARGUMENT_SIZE - 1;         // a display command's argument
constexpr int kFace = FONT_FACE_LENGTH;                     // the system's face-name field
constexpr int kListName = PAYLOAD_NAME_SIZE - 1;            // one name of FILE LIST or BRAND LIST
constexpr int kTextFile = TEXT_DIALOG_NAME_SIZE - 1;        // MESSAGE's and AGREEMENT's file
constexpr int kProgram = PROGRAM_PATH_SIZE - 1;             // EXECUTE's program, OLE's library
constexpr int kParameters = PROGRAM_PARAMETERS_SIZE - 1;    // EXECUTE's parameters
constexpr int kMode = PROGRAM_MODE_SIZE - 1;                // EXECUTE's mode and second argument
constexpr int kAction = OLE_ACTION_SIZE - 1;                // OLE's action word
constexpr int kIcon = LINK_ICON_SIZE - 1;                   // ADD ITEM's icon index
constexpr int kMessage = REGISTRATION_TEXT_SIZE - 1;        // DONE's closing message
constexpr int kGroup = GROUP_PATH_SIZE - 1;                 // CREATE GROUP's group

}  // namespace

// Every keyword of the script, in the order they register.
const Command CommandTable[COMMAND_TABLE_SIZE] = {
    {"COMPANY NAME", 1, {{"name", ARG_TEXT, kField}}, Run<HandleCompanyName>},
    {"PRODUCT NAME", 1, {{"name", ARG_TEXT, kField}}, Run<HandleProductName>},
    {"PRODUCT VERSION", 1, {{"version", ARG_TEXT, kField}}, Run<HandleProductVersion>},
    {"TEXT", 1, {{"text", ARG_TEXT, kField}}, Run<HandleText>},
    {"BRAND LIST", 1, {{"name", ARG_NAMES, kListName}}, Run<HandleBrandList>},
    {"FILE LIST", 1, {{"name", ARG_LIST, kListName}}, Run<HandleFileList>},
    {"GRADIENT START", 1, {{"colour", ARG_COLOUR, kLine}}, Run<HandleGradientStart>},
    {"GRADIENT END", 1, {{"colour", ARG_COLOUR, kLine}}, Run<HandleGradientEnd>},
    {"FONT", 2, {{"ID", ARG_ID, kLine}, {"file", ARG_ENTRY, kLine}}, Run<HandleFont>},
    {"STRING",
     9,
     {{"ID", ARG_ID, kLine},
      {"face", ARG_FACE, kFace},
      {"font width", ARG_FRACTION, kLine},
      {"font height", ARG_FRACTION, kLine},
      {"x", ARG_FRACTION, kLine},
      {"y", ARG_FRACTION, kLine},
      {"colour", ARG_COLOUR, kLine},
      {"words", ARG_WORDS, kLine},
      {"text", ARG_TEXT, kLine}},
     Run<HandleString>},
    {"REFRESH", 0, {}, Run<HandleRefresh>},
    {"CREATE GROUP", 1, {{"group", ARG_TEXT, kGroup}}, kCreateGroup},
    {"ADD ITEM",
     4,
     {{"icon index", ARG_INTEGER, kIcon},
      {"target", ARG_TEXT, kField},
      {"arguments", ARG_TEXT, kField},
      {"item name", ARG_TEXT, kField}},
     kAddItem},
    {"EXECUTE",
     4,
     {{"mode", ARG_TEXT, kMode},
      {"second argument", ARG_TEXT, kMode},
      {"program", ARG_TEXT, kProgram},
      {"parameters", ARG_TEXT, kParameters}},
     kExecute},
    {"OLE", 2, {{"action", ARG_TEXT, kAction}, {"library", ARG_TEXT, kProgram}}, kOle},
    {"AGREEMENT", 1, {{"file", ARG_ENTRY, kTextFile}}, Run<HandleAgreement>},
    {"MESSAGE", 1, {{"file", ARG_ENTRY, kTextFile}}, Run<HandleMessage>},
    {"LISTSERVER",
     3,
     {{"number", ARG_INTEGER, kField}, {"address", ARG_TEXT, kField}, {"list", ARG_TEXT, kField}},
     Run<HandleListServer>},
    {"BREAK", 0, {}, Run<HandleBreak>},
    {"UPDATE URL", 1, {{"address", ARG_TEXT, kField}}, Run<HandleUpdateUrl>},
    {"INSTALL", 0, {}, kInstall},
    {"DONE", 1, {{"message", ARG_TEXT, kMessage}}, kDone},
    {"REGISTRY PATH", 1, {{"key", ARG_TEXT, kField}}, Run<HandleRegistryPath>},
    {"INSTALL SIZE", 1, {{"kilobytes", ARG_INTEGER, kField}}, Run<HandleInstallSize>},
    {"INSTALL DIR", 1, {{"directory", ARG_TEXT, kField}}, Run<HandleInstallDir>},
    {"INSTALL PATH", 1, {{"prompt", ARG_TEXT, kField}}, kInstallPath},
    {"UNINSTALL NAME", 1, {{"name", ARG_TEXT, kField}}, Run<HandleUninstallName>},
};

const Command* CommandTableFind(const char* keyword) {
    uint32_t crc = 0;
    QuickCrc(keyword, &crc);
    int length = StrLen(keyword);
    for (const Command& entry : CommandTable) {
        uint32_t entry_crc = 0;
        QuickCrc(entry.keyword, &entry_crc);
        if (StrLen(entry.keyword) == length && entry_crc == crc) return &entry;
    }
    return nullptr;
}

int CommandsInit() {
    for (const Command& entry : CommandTable)
        if (entry.handler) CommandRegister(entry.keyword, entry.handler);
    return 1;
}
