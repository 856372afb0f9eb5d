// The installation script: the Script record that every command reads and
// writes, loading install.dat from the archive, and the executor that walks
// the text in place from a cursor, so that a later run continues where the
// last one stopped (at a BREAK, at a failed command, or at the end).
#pragma once

#include <cstdint>

#include "arguments.h"
#include "platform-shell.h"

// The byte that opens every command and separates its arguments.
constexpr char COMMAND_MARK = 0x16;

// Keywords hold at most 39 characters and a terminator.
constexpr int SCRIPT_KEYWORD_SIZE = 40;

// Placement and style bits of a TextItem.
enum : uint32_t {
    TI_RIGHT = 0x01,      // the text ends at the anchor
    TI_UP = 0x02,         // the text's bottom is at the anchor
    TI_CENTERX = 0x04,    // centred horizontally on the anchor
    TI_CENTERY = 0x08,    // centred vertically on the anchor
    TI_ITALIC = 0x10,
    TI_BOLD = 0x20,       // weight 700 instead of 400
    TI_UNDERLINE = 0x40,
};

// One text item of the background (a STRING command). Positions and font
// sizes are fractions of the window's client area.
struct TextItem {
    float x;                 // anchor x: 0 is the left edge, 1 the right
    float y;                 // anchor y: 0 is the top, 1 the bottom
    float font_width;        // average character width / client width
    float font_height;       // character cell height / client height
    char text[160];          // the text drawn
    char face[80];           // font face name
    uint8_t colour[3];       // red, green, blue
    uint32_t flags;          // TI_ bits
};

// One font file added to the system for the time of the installation.
struct FontEntry {
    char name[320];  // archive entry name of the font file
};

// The installer's one piece of shared state: the script text with its cursor
// and every setting the commands fill. Allocated zero-filled by ScriptLoad or
// ScriptFromText, freed with everything it owns by ScriptFree.
struct Script {
    ShellWindow window;             // owner of the commands' dialogs; 0 in the windowless pass
    uint8_t gradient_start[3];      // top colour of the background: red, green, blue
    uint8_t gradient_end[3];        // bottom colour of the background
    char* data;                     // the script text, size bytes and a zero byte
    int32_t size;                   // length of the text in bytes
    int32_t string_count;           // TextItem records in strings
    TextItem* strings;              // slot n-1 holds string ID n
    int32_t font_count;             // FontEntry records in fonts
    FontEntry* fonts;               // slot n-1 holds font ID n
    char text[SCRIPT_FIELD_SIZE];   // caption pending for the next dialog or message
    char company_name[SCRIPT_FIELD_SIZE];
    char product_name[SCRIPT_FIELD_SIZE];
    char product_version[SCRIPT_FIELD_SIZE];
    int32_t listserver_option;
    char listserver_address[SCRIPT_FIELD_SIZE];
    char listserver_list[SCRIPT_FIELD_SIZE];
    char registry_path[SCRIPT_FIELD_SIZE];     // the product's own registry key
    int32_t install_size;                      // kilobytes the installation needs
    char install_path[SCRIPT_FIELD_SIZE];      // destination directory, final backslash
    char install_dir[SCRIPT_FIELD_SIZE];       // sub-directory below install_path
    char uninstall_name[SCRIPT_FIELD_SIZE];    // installed file name of the uninstaller
    char update_url[SCRIPT_FIELD_SIZE];
    int32_t file_count;                        // names in file_list
    const char* file_list;                     // comma-separated names, in place in data
    int32_t brand_count;                       // names in brand_list
    const char* brand_list;                    // comma-separated names, in place in data
    const char* cursor;                        // where the next run starts scanning
};

// ExpandPath below the script's install path.
inline int ExpandPath(const Script* script, const char* source, char* result) {
    return ExpandPath(script->install_path, source, result);
}

// One command as the executor finds it: the 0x16 that opens it, its keyword
// (up to its ':', 39 characters or the end of the text) and the start of its
// arguments, one byte past what stopped the keyword (the end of the text, with
// its zero byte, when the keyword ran to the end).
struct ScriptCommand {
    const char* mark;
    char keyword[SCRIPT_KEYWORD_SIZE];
    const char* arguments;
};

// Finds the first command at or after position and before end, skipping the
// free text between commands. Returns 1 with *command filled, 0 when there is
// none. The executor and the script checker both scan with it.
int ScriptNextCommand(const char* position, const char* end, ScriptCommand* command);

// Where the scan goes on after a handler consumed `consumed` bytes of the
// command's arguments: one byte beyond (past the LF of a CR LF line end),
// never beyond end and always past the command's mark.
const char* ScriptResume(const ScriptCommand& command, int consumed, const char* end);

// Reads the archive entry (install.dat) into a new Script, with the cursor at
// the start of the text, and stores it in *result. Returns 1, or 0 when the
// entry is missing or unreadable (nothing is left allocated then).
int ScriptLoad(Script** result, const char* entry_name);

// The same for a text already in memory: size bytes of text are copied.
int ScriptFromText(Script** result, const char* text, int size);

// Runs the script from its cursor with window as the owner of dialogs (0 for
// the windowless pass). Returns 1 when the run ends at a BREAK (the next run
// resumes after it) or at the end of the text, which is the end of the
// installation: the summary is logged and the main window, if any, gets
// WM_DESTROY, whose handler ends the message loop. Returns 0 when a command
// failed or a keyword is not registered, with the cursor left on that command
// so the next run retries it.
int ScriptRun(Script* script, ShellWindow window);

// Removes the fonts the script added, frees the text items, the font table,
// the text and the Script, and clears *script. Returns 1.
int ScriptFree(Script** script);

// The removal of one added font (path in the temporary directory); the module
// that adds fonts sets it. Returns 1 when removed. Without a remover the
// fonts count as not removed and each is logged.
using ScriptFontRemover = int (*)(const char* path);
ScriptFontRemover ScriptSetFontRemover(ScriptFontRemover remover);
