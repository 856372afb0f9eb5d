// The script's vocabulary: one row per keyword with the shapes of its
// arguments and the installer's handler. The installer registers its handlers
// from it, the uninstaller reads every keyword through it with handlers of its
// own, and the author's checker and preview read the shapes from it; so a new
// keyword is one row here. Every limit is the size of the buffer its handler
// reads into, taken from that handler's module.
#pragma once

#include "background.h"
#include "command.h"
#include "destination.h"
#include "dialogs.h"
#include "payload.h"
#include "programs.h"
#include "registration.h"
#include "shortcuts.h"
#if defined(_WIN32)
// The handlers of the commands that need the Win32 shell.
#include "destination-win32.h"
#include "payload-win32.h"
#include "programs-win32.h"
#endif

// What an argument is, as far as a reader of the text can tell.
enum ArgKind {
    ARG_TEXT,      // taken as written
    ARG_INTEGER,   // a decimal integer
    ARG_ID,        // a decimal integer of 1 or more (STRING and FONT slots)
    ARG_FRACTION,  // a decimal fraction of the client area
    ARG_COLOUR,    // red, green, blue as comma-separated integers
    ARG_FACE,      // a font face name
    ARG_WORDS,     // STRING's style and placement words
    ARG_ENTRY,     // an archive entry name that must be packed
    ARG_LIST,      // FILE LIST: comma-separated entry names, each packed
    ARG_NAMES,     // BRAND LIST: comma-separated names
};

// One argument: how a message names it, its kind, and the longest text its
// handler keeps in characters (0: the handler only counts or marks it).
struct ArgShape {
    const char* what;
    ArgKind kind;
    int limit;
};

constexpr int COMMAND_ARGS_MAX = 9;  // STRING's arguments, the most of any keyword

// A keyword table entry: the keyword, the arguments its handler reads, and the
// handler (null where this build has none: the Win32 commands in a portable
// build, every command in a program that only reads scripts).
struct Command {
    const char* keyword;
    int count;
    ArgShape args[COMMAND_ARGS_MAX];
    CommandHandler handler;
};

// The plain settings commands: each stores its argument in the Script.
int HandleCompanyName(Script* script, const char* arguments, int* consumed);
int HandleProductName(Script* script, const char* arguments, int* consumed);
int HandleProductVersion(Script* script, const char* arguments, int* consumed);
int HandleText(Script* script, const char* arguments, int* consumed);
int HandleRegistryPath(Script* script, const char* arguments, int* consumed);
int HandleUpdateUrl(Script* script, const char* arguments, int* consumed);
int HandleInstallSize(Script* script, const char* arguments, int* consumed);
// BREAK: a pause point; the executor turns its 0 into a pause, not a failure.
int HandleBreak(Script* script, const char* arguments, int* consumed);

namespace command_table {

// The commands that need the Win32 shell (dialogs, files, registry, links,
// programs) have handlers in the win32 build only; elsewhere their keywords
// read as unknown to the installer.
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

constexpr int kTableSize = 27;

// The table is a constant expression: a program that reads only some columns
// with constant indexes (the installer registers keyword and handler, the
// uninstaller keyword and count) keeps only those, and the shapes stay out of
// the small Windows programs.
// Every keyword of the script, in the order they register.
inline constexpr Command kTable[kTableSize] = {
    {"COMPANY NAME", 1, {{"name", ARG_TEXT, kField}}, HandleCompanyName},
    {"PRODUCT NAME", 1, {{"name", ARG_TEXT, kField}}, HandleProductName},
    {"PRODUCT VERSION", 1, {{"version", ARG_TEXT, kField}}, HandleProductVersion},
    {"TEXT", 1, {{"text", ARG_TEXT, kField}}, HandleText},
    {"BRAND LIST", 1, {{"name", ARG_NAMES, kListName}}, HandleBrandList},
    {"FILE LIST", 1, {{"name", ARG_LIST, kListName}}, HandleFileList},
    {"GRADIENT START", 1, {{"colour", ARG_COLOUR, kLine}}, HandleGradientStart},
    {"GRADIENT END", 1, {{"colour", ARG_COLOUR, kLine}}, HandleGradientEnd},
    {"FONT", 2, {{"ID", ARG_ID, kLine}, {"file", ARG_ENTRY, kLine}}, HandleFont},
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
     HandleString},
    {"REFRESH", 0, {}, HandleRefresh},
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
    {"AGREEMENT", 1, {{"file", ARG_ENTRY, kTextFile}}, HandleAgreement},
    {"MESSAGE", 1, {{"file", ARG_ENTRY, kTextFile}}, HandleMessage},
    {"LISTSERVER",
     3,
     {{"number", ARG_INTEGER, kField}, {"address", ARG_TEXT, kField}, {"list", ARG_TEXT, kField}},
     HandleListServer},
    {"BREAK", 0, {}, HandleBreak},
    {"UPDATE URL", 1, {{"address", ARG_TEXT, kField}}, HandleUpdateUrl},
    {"INSTALL", 0, {}, kInstall},
    {"DONE", 1, {{"message", ARG_TEXT, kMessage}}, kDone},
    {"REGISTRY PATH", 1, {{"key", ARG_TEXT, kField}}, HandleRegistryPath},
    {"INSTALL SIZE", 1, {{"kilobytes", ARG_INTEGER, kField}}, HandleInstallSize},
    {"INSTALL DIR", 1, {{"directory", ARG_TEXT, kField}}, HandleInstallDir},
    {"INSTALL PATH", 1, {{"prompt", ARG_TEXT, kField}}, kInstallPath},
    {"UNINSTALL NAME", 1, {{"name", ARG_TEXT, kField}}, HandleUninstallName},
};

}  // namespace command_table

constexpr int COMMAND_TABLE_SIZE = command_table::kTableSize;
inline constexpr const Command (&CommandTable)[COMMAND_TABLE_SIZE] = command_table::kTable;


// The row the installer takes keyword for (the same length and quick CRC,
// letter case folded), or null.
const Command* CommandTableFind(const char* keyword);

// Registers the handler of every row that has one. Returns 1.
int CommandsInit();
