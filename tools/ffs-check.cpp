// The script checker. The script is walked with the executor's own scanner;
// each keyword is found the way the installer finds it (length and quick CRC
// against the keyword table) and its arguments are read with the installer's
// readers, so a problem reported here is one the installer would meet. What
// each argument must look like is the keyword table's (keywords.h).
#include "ffs-check.h"
#include "payload.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <map>

#include <sys/stat.h>

#include "bramble-str.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "keywords.h"
#include "script.h"

namespace {

// The words STRING looks for anywhere in its words argument.
const char* const kWords[] = {"ITALIC", "BOLD", "UNDERLINE", "LEFT", "DOWN", "RIGHT", "UP", "CENTERX", "CENTERY"};

bool IsSeparator(char c) { return c == COMMAND_MARK || c == '\t'; }
bool EndsArgument(char c) { return static_cast<unsigned char>(c) < 0x20; }

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}


// How a number argument reads. An empty reason means it is a number; with
// rest set, only its first part is read.
struct NumberReading {
    bool number = false;
    std::string rest;  // text after what the reader takes
};

// Integers as ArgInteger reads them: blanks, a sign, digits.
NumberReading ReadInteger(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    NumberReading reading;
    reading.number = at > digits;
    reading.rest = text.substr(at);
    return reading;
}

// Fractions as ArgFraction reads them: blanks, a sign, digits with an
// optional point, an optional exponent.
NumberReading ReadFraction(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    NumberReading reading;
    reading.number = digits > 0;
    if (reading.number && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        NumberReading exponent = ReadInteger(text.substr(at + 1));
        if (exponent.number) at = text.size() - exponent.rest.size();
    }
    reading.rest = text.substr(at);
    return reading;
}

bool AllBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A keyword as a message shows it: bytes below 0x20 as escapes.
std::string Shown(const char* keyword) {
    std::string shown;
    for (const char* c = keyword; *c; ++c) {
        if (*c == '\r') shown += "\\r";
        else if (*c == '\n') shown += "\\n";
        else if (static_cast<unsigned char>(*c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(*c));
            shown += escape;
        } else shown += *c;
    }
    return shown;
}

// The checker's state for one script.
class Checker {
public:
    Checker(const std::string& text, const std::string& directory, CheckResult* result)
        : text_(text), directory_(directory), result_(result) {}

    void Run();
    // Lists the entries the script names without looking for their files.
    void NamesOnly() { names_only_ = true; }

private:
    void Error(const std::string& message) { Add(false, message); }
    void Warn(const std::string& message) { Add(true, message); }
    void Add(bool warning, const std::string& message) {
        result_->problems.push_back({line_, warning, message});
        (warning ? result_->warnings : result_->errors)++;
    }

    void CheckLine(const ScriptCommand& command, const Command& shape, const char* line_end);
    void CheckArgument(const Command& shape, const ArgShape& arg, const std::string& value);
    void CheckNumber(const std::string& subject, const std::string& value, bool fraction);
    void CheckColour(const std::string& subject, const std::string& value);
    void CheckWords(const std::string& subject, const std::string& value);
    void CheckList(const std::string& subject, const ArgShape& arg, const std::string& value, bool packed);
    // whole: the installer loads the entry whole into memory (the script's
    // own files), not in pieces (the payload of FILE LIST).
    void NeedEntry(const std::string& subject, const std::string& name, bool whole = true);

    const std::string& text_;
    std::string directory_;
    CheckResult* result_;
    int line_ = 1;
    bool seen_break_ = false;
    bool seen_install_path_ = false;
    bool seen_uninstall_name_ = false;
    int uninstall_line_ = 0;
    bool names_only_ = false;
    std::map<std::string, std::string> entry_paths_;  // upper-cased name -> path
    std::vector<char> argument_;                       // one argument, room for the whole text
};

void Checker::Run() {
    const char* data = text_.c_str();  // the zero byte after the text, as the installer holds it
    const char* end = data + text_.size();
    const char* counted = data;  // line_ counts the LFs before this point
    ScriptCommand command;
    const char* position = data;
    while (ScriptNextCommand(position, end, &command)) {
        for (; counted < command.mark; ++counted)
            if (*counted == '\n') ++line_;
        result_->commands++;

        // The command's line: its arguments up to the first byte below 0x20
        // that does not separate two arguments.
        const char* line_end = command.arguments;
        while (line_end < end && (!EndsArgument(*line_end) || IsSeparator(*line_end))) ++line_end;

        const Command* entry = CommandTableFind(command.keyword);
        if (!entry) {
            std::string keyword = Shown(command.keyword);
            std::string message = "unknown keyword '" + keyword + "'";
            bool colon = command.arguments[-1] == ':';
            bool control = false;
            for (const char* c = command.keyword; *c; ++c) control = control || EndsArgument(*c);
            if (!colon || control) {
                message += " (no ':' on its line within 39 characters)";
            } else if (!keyword.empty() && (keyword.back() == ' ' || keyword.front() == ' ')) {
                message += ": a blank next to the keyword belongs to it";
            }
            Error(message);
        } else {
            if (!StrEqualNoCase(command.keyword, entry->keyword)) {
                Warn("'" + Shown(command.keyword) + "' is taken for " + entry->keyword +
                     " (same length and quick CRC)");
            }
            CheckLine(command, *entry, line_end);
        }
        // The next command starts after this line, whatever the arguments
        // were: one problem is reported once, not again for what follows.
        position = line_end > command.mark ? line_end : command.mark + 1;
    }

    if (!seen_break_) {
        line_ = 0;
        Warn("no BREAK: the whole script runs before the installer's window is shown");
    }
    if (seen_uninstall_name_) {
        line_ = uninstall_line_;
        NeedEntry("UNINSTALL NAME uninstaller", "uninst.exe");
    }
}

void Checker::CheckLine(const ScriptCommand& command, const Command& shape, const char* line_end) {
    std::string keyword = shape.keyword;
    if (keyword == "BREAK") seen_break_ = true;
    if (keyword == "INSTALL PATH") seen_install_path_ = true;
    if (keyword == "BRAND LIST") result_->brand_list = true;
    if (keyword == "INSTALL" && !seen_install_path_)
        Warn("INSTALL before INSTALL PATH: the files go below a destination the user never chose");
    if (keyword == "UNINSTALL NAME") {
        seen_uninstall_name_ = true;
        uninstall_line_ = line_;
    }

    if (shape.count == 0) {
        // The handler reads nothing and the scan goes on after the ':': only
        // a 0x16 on the line matters, as the start of another command.
        std::string rest(command.arguments, line_end);
        if (rest.find(COMMAND_MARK) != std::string::npos)
            Error(keyword + " takes no arguments; what follows its 0x16 would run as a command");
        else if (!AllBlank(rest))
            Warn("text after " + keyword + ": is ignored");
        return;
    }

    // Arguments found on the line: separators + 1.
    int found = 1;
    for (const char* at = command.arguments; at < line_end; ++at)
        if (IsSeparator(*at)) ++found;
    if (found != shape.count) {
        Error(keyword + " takes " + std::to_string(shape.count) + (shape.count == 1 ? " argument" : " arguments") +
              ", found " + std::to_string(found));
        return;
    }

    // The arguments as the handler reads them, each whole (nothing cut).
    std::vector<char>& value = argument_;
    value.resize(text_.size() + 1);
    int consumed = 0;
    for (int i = 0; i < shape.count; ++i) {
        int before = consumed;
        if (shape.args[i].kind == ARG_LIST || shape.args[i].kind == ARG_NAMES) {
            int count = 1;
            ArgCountChar(command.arguments, ',', &count, &consumed);
            std::string list(command.arguments + before, command.arguments + consumed);
            CheckArgument(shape, shape.args[i], list);
            continue;
        }
        ArgReadLine(command.arguments, value.data(), static_cast<int>(value.size()), &consumed);
        CheckArgument(shape, shape.args[i], value.data());
    }
}

void Checker::CheckArgument(const Command& shape, const ArgShape& arg, const std::string& value) {
    std::string subject = std::string(shape.keyword) + " " + arg.what;
    if (arg.kind == ARG_LIST || arg.kind == ARG_NAMES) {
        CheckList(subject, arg, value, arg.kind == ARG_LIST);
        return;
    }
    if (arg.limit != 0 && static_cast<int>(value.size()) > arg.limit) {
        Error(subject + " has " + std::to_string(value.size()) + " characters; at most " + std::to_string(arg.limit) +
              " are read");
    }
    switch (arg.kind) {
    case ARG_INTEGER: CheckNumber(subject, value, false); break;
    case ARG_FRACTION: CheckNumber(subject, value, true); break;
    case ARG_ID:
        CheckNumber(subject, value, false);
        if (ReadInteger(value).number && ArgInteger(value.c_str()) < 1)
            Error(subject + " " + std::to_string(ArgInteger(value.c_str())) + " is below 1 (the installer stops)");
        break;
    case ARG_COLOUR: CheckColour(subject, value); break;
    case ARG_WORDS: CheckWords(subject, value); break;
    case ARG_ENTRY:
        if (value.empty()) Error(subject + " is empty");
        else NeedEntry(std::string(shape.keyword) + " " + arg.what, value);
        break;
    case ARG_FACE:
        if (value.empty()) Warn(subject + " is empty: the system picks any font");
        break;
    default: break;
    }
}

void Checker::CheckNumber(const std::string& subject, const std::string& value, bool fraction) {
    NumberReading reading = fraction ? ReadFraction(value) : ReadInteger(value);
    if (!reading.number) {
        Error(subject + " '" + value + "' is not a number");
    } else if (!AllBlank(reading.rest)) {
        Warn(subject + " '" + value + "': only '" + value.substr(0, value.size() - reading.rest.size()) + "' is read");
    }
}

void Checker::CheckColour(const std::string& subject, const std::string& value) {
    std::vector<std::string> numbers;
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        numbers.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (const std::string& number : numbers) {
        if (!ReadInteger(number).number) {
            Error(subject + " '" + value + "': '" + number + "' is not a number");
            return;
        }
        int channel = ArgInteger(number.c_str());
        if (channel < 0 || channel > 255)
            Warn(subject + " '" + value + "': " + std::to_string(channel) + " is taken as " +
                 std::to_string(channel & 0xFF));
    }
    if (numbers.size() != 3)
        Warn(subject + " '" + value + "' has " + std::to_string(numbers.size()) +
             " numbers; red, green and blue are three");
}

void Checker::CheckWords(const std::string& subject, const std::string& value) {
    std::string upper = Upper(value);
    size_t at = 0;
    while (at < upper.size()) {
        if (!std::isalnum(static_cast<unsigned char>(upper[at]))) {
            ++at;
            continue;
        }
        size_t start = at;
        while (at < upper.size() && std::isalnum(static_cast<unsigned char>(upper[at]))) ++at;
        std::string word = upper.substr(start, at - start);
        bool exact = false;
        std::string contained;
        for (const char* known : kWords) {
            if (word == known) exact = true;
            else if (word.find(known) != std::string::npos) contained += std::string(contained.empty() ? "" : ", ") + known;
        }
        if (exact) continue;
        if (!contained.empty())
            Warn(subject + ": '" + word + "' sets " + contained + ", which it contains");
        else
            Warn(subject + ": '" + word + "' is no word the installer knows and sets nothing");
    }
}

void Checker::CheckList(const std::string& subject, const ArgShape& arg, const std::string& value, bool packed) {
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            Error(subject + " is empty" + (comma == std::string::npos && start > 0 ? " (a comma at the end)" : ""));
        } else if (name[0] == ' ') {
            Error(subject + " '" + name + "' begins with a blank: a blank after a comma belongs to the name");
        } else if (static_cast<int>(name.size()) > arg.limit) {
            Error(subject + " '" + name + "' has " + std::to_string(name.size()) + " characters; at most " +
                  std::to_string(arg.limit) + " fit");
        } else if (packed && PayloadNameLeaves(name.c_str()) && !names_only_) {
            Error(subject + " '" + name + "' lands outside the installation folder: a name may not be absolute, " +
                  "name a drive or step up with '..'");
        } else if (packed) {
            // A leading folder macro "$0".."$5" says where the file goes; the
            // entry is the rest of the name.
            bool macro = name.size() > 2 && name[0] == '$' && name[1] >= '0' && name[1] <= '5';
            NeedEntry(subject, macro ? name.substr(2) : name, false);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void Checker::NeedEntry(const std::string& subject, const std::string& name, bool whole) {
    std::string path = CheckEntryPath(directory_, name);
    struct stat status;
    if (names_only_) {
        if (entry_paths_.emplace(Upper(name), path).second) result_->entries.push_back({name, path});
        return;
    }
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        Error(subject + " '" + name + "': no file " + path);
        return;
    }
    if (status.st_size == 0) {
        Error(subject + " '" + name + "': " + path + " is empty, and an archive holds no empty entry");
        return;
    }
    if (status.st_size > FFS_ENTRY_FORMAT_MAXIMUM) {
        Error(subject + " '" + name + "': " + std::to_string(status.st_size) + " bytes; " + PackFormatLimitText());
        return;
    }
    if (whole && static_cast<uint64_t>(status.st_size) > FFS_ENTRY_MAXIMUM) {
        Error(subject + " '" + name + "': " + std::to_string(status.st_size) + " bytes; the installer loads it whole, " +
              "at most " + std::to_string(FFS_ENTRY_MAXIMUM) + " bytes (127 MiB)");
        return;
    }
    // The installer looks entries up without regard to letter case, so two
    // names that differ only in case are one entry.
    std::string key = Upper(name);
    auto known = entry_paths_.find(key);
    if (known != entry_paths_.end()) {
#ifdef _WIN32
        bool same_file = Upper(known->second) == Upper(path);  // file names ignore case here
#else
        bool same_file = known->second == path;
#endif
        if (!same_file)
            Error(subject + " '" + name + "' is the same entry as " + known->second + " to the installer");
        return;
    }
    entry_paths_[key] = path;
    result_->entries.push_back({name, path});
}

}  // namespace

int CheckArgumentCount(const char* keyword) {
    for (const Command& entry : CommandTable)
        if (StrEqualNoCase(entry.keyword, keyword)) return entry.count;
    return -1;
}

std::string CheckEntryPath(const std::string& directory, const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return directory.empty() ? path : directory + "/" + path;
}

void CheckScript(const std::string& text, const std::string& directory, const std::string& script_path,
                 CheckResult* result) {
    *result = CheckResult();
    result->entries.push_back({CHECK_SCRIPT_ENTRY, script_path});
    Checker checker(text, directory, result);
    checker.Run();
    // In line order, with what concerns the script as a whole at the end.
    auto order = [](const CheckProblem& problem) { return problem.line > 0 ? problem.line : INT_MAX; };
    std::stable_sort(result->problems.begin(), result->problems.end(),
                     [&](const CheckProblem& a, const CheckProblem& b) { return order(a) < order(b); });
    // The script is packed as install.dat whatever its file is called; a
    // listed file of that name would be another entry under the same name.
    for (size_t i = 1; i < result->entries.size(); ++i) {
        if (Upper(result->entries[i].name) == Upper(CHECK_SCRIPT_ENTRY)) {
            result->problems.push_back(
                {0, false, "a listed file is named install.dat, the entry that holds the script"});
            result->errors++;
        }
    }
}

void CheckScriptEntryNames(const std::string& text, std::vector<std::string>* names) {
    CheckResult result;
    result.entries.push_back({CHECK_SCRIPT_ENTRY, CHECK_SCRIPT_ENTRY});
    Checker checker(text, "", &result);
    checker.NamesOnly();
    checker.Run();
    names->clear();
    for (const CheckEntry& entry : result.entries) names->push_back(entry.name);
}

void CheckPrint(const CheckResult& result, const std::string& shown_name, std::FILE* stream) {
    for (const CheckProblem& problem : result.problems) {
        std::string where = shown_name + ":";
        if (problem.line > 0) where += std::to_string(problem.line) + ":";
        std::fprintf(stream, "%s %s%s\n", where.c_str(), problem.warning ? "warning: " : "", problem.message.c_str());
    }
}

int CheckScriptFile(const std::string& path, const std::string& directory, CheckResult* result,
                    std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *reason = std::strerror(errno);
        return 0;
    }
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *reason = "read error";
        return 0;
    }
    std::string folder = directory;
    if (folder.empty()) {
        size_t slash = path.find_last_of("/\\");
        folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    }
    CheckScript(text, folder, path, result);
    return 1;
}

int CheckCommand(int argc, char** argv) {
    std::string directory, script;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-C" && i + 1 < argc) {
            directory = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ffs: check: unknown option or missing value: %s\n", arg.c_str());
            return 2;
        } else if (script.empty()) {
            script = arg;
        } else {
            std::fprintf(stderr, "ffs: check: one script only (%s)\n", arg.c_str());
            return 2;
        }
    }
    if (script.empty()) {
        std::fprintf(stderr, "ffs: check: no script given (ffs check [-C DIR] install.dat)\n");
        return 2;
    }
    CheckResult result;
    std::string reason;
    if (!CheckScriptFile(script, directory, &result, &reason)) {
        std::fprintf(stderr, "ffs: %s: %s\n", script.c_str(), reason.c_str());
        return 1;
    }
    CheckPrint(result, script, stderr);
    if (result.errors > 0) return 1;
    std::printf("%s: %d commands, %d entries to pack, %d warning%s, no errors\n", script.c_str(), result.commands,
                static_cast<int>(result.entries.size()), result.warnings, result.warnings == 1 ? "" : "s");
    return 0;
}
