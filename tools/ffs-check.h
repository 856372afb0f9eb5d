// The script checker of the ffs tool: reads install.dat as the installer does
// (the executor's scanner, the keyword lookup by length and quick CRC, the
// argument readers) and reports, with its line, every problem an installation
// would meet, before anything is packed. It also lists the archive entries the
// script names, which is what ffs build packs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The entry name under which the installer loads its script.
constexpr char CHECK_SCRIPT_ENTRY[] = "install.dat";

struct CheckProblem {
    int line;             // 1 for the first line; 0 for the script as a whole
    bool warning;         // legal but probably wrong; an error otherwise
    std::string message;
};

// One archive entry the script needs and the file it is read from.
struct CheckEntry {
    std::string name;  // as the script writes it (folder macro removed)
    std::string path;  // directory/name with backslashes turned into slashes
};

struct CheckResult {
    std::vector<CheckProblem> problems;  // in the order of the script
    std::vector<CheckEntry> entries;     // each entry once (letter case folded), in script order
    int commands = 0;                    // commands found
    int errors = 0;
    int warnings = 0;
    bool brand_list = false;             // the script has a BRAND LIST
    std::vector<std::string> notes;      // what this build of the tool did not check
};

// Checks a script text. Files are looked for below directory; the script
// itself is listed as the entry "install.dat" read from script_path.
void CheckScript(const std::string& text, const std::string& directory, const std::string& script_path,
                 CheckResult* result);

// The entry names a script text asks the archive for, as CheckScript lists
// them (install.dat first, then in script order, each once), without looking
// for any file: the names an archive built from the script holds.
void CheckScriptEntryNames(const std::string& text, std::vector<std::string>* names);

// Writes every problem as "NAME:LINE: message" (warnings as "NAME:LINE:
// warning: message"), then every note as "NAME: note: text", to stream, NAME
// being shown_name.
void CheckPrint(const CheckResult& result, const std::string& shown_name, std::FILE* stream);

// The file an entry name is read from: directory/name, a backslash in the
// name read as a slash; the name alone when directory is empty.
std::string CheckEntryPath(const std::string& directory, const std::string& name);

// Reads the script at path and checks it with files below directory (the
// script's own folder when empty). 1 when the file was read; 0 with *reason.
int CheckScriptFile(const std::string& path, const std::string& directory, CheckResult* result,
                    std::string* reason);

// The number of arguments the installer reads for keyword (any letter case),
// or -1 for a keyword the checker does not know.
int CheckArgumentCount(const char* keyword);

// "ffs check [-C DIR] install.dat" with argv holding what follows "check".
// Problems on standard error; without errors a summary line on standard
// output. Returns the exit code: 0 when there is no error, 1 when there is
// one, 2 for a wrong command line.
int CheckCommand(int argc, char** argv);
