// The script checker. The script is walked with the executor's own scanner;
// each keyword is found the way the installer finds it (length and quick CRC
// against the keyword table) and its arguments are read with the installer's
// readers, so a problem reported here is one the installer would meet. What
// each argument must look like is the keyword table's (keywords.h).
#include "ffs-check.h"
#include "ffs-check-screen.h"
#include "payload.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <map>

#include <dirent.h>
#include <sys/stat.h>

#include "bramble-str.h"
#include "ffs-pack.h"
#include "ffs.h"
#include "keywords.h"
#include "script.h"
#include "uninstall-record.h"

namespace {

// The longest name of one registry key, in characters: the registry's limit.
// The uninstall entry's key ends in one name made of the company and the
// product name, which can be longer.
constexpr int REGISTRY_KEY_NAME_MAXIMUM = 255;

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

// What stat says about a file: there as a regular file, and its size (in 64
// bits on Windows too).
bool RegularFile(const std::string& path, long long* size) {
#ifdef _WIN32
    struct _stati64 status;
    if (_stati64(path.c_str(), &status) != 0 || !(status.st_mode & _S_IFREG)) return false;
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
#endif
    *size = status.st_size;
    return true;
}

// The name of a file below directory that name means when letter case is
// ignored, each folder and file written as it is on disk and separated as in
// name; "" when there is none.
std::string NameIgnoringCase(const std::string& directory, const std::string& name) {
    std::string found, folder = directory.empty() ? "." : directory;
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("\\/", start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string spelt;
        if (DIR* listing = opendir(folder.c_str())) {
            while (dirent* item = readdir(listing)) {
                if (StrEqualNoCase(item->d_name, part.c_str()) && (spelt.empty() || part == item->d_name))
                    spelt = item->d_name;
            }
            closedir(listing);
        }
        if (spelt.empty()) return "";
        found += spelt;
        folder += "/" + spelt;
        if (end == std::string::npos) break;
        found += name[end];
        start = end + 1;
    }
    long long size = 0;
    return RegularFile(folder, &size) ? found : "";
}

// The first line of text with a byte above 0x7F when the whole text is valid
// UTF-8, with that character in *character; 0 otherwise (ASCII, or another
// encoding).
int FirstUtf8Line(const std::string& text, std::string* character) {
    int line = 1, first_line = 0;
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte == '\n') ++line;
            ++at;
            continue;
        }
        int length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return 0;
        for (int i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
        unsigned char second = static_cast<unsigned char>(text[at + 1]);
        // Overlong forms, surrogates and code points above U+10FFFF are no UTF-8.
        if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) || (byte == 0xF0 && second < 0x90) ||
            (byte == 0xF4 && second > 0x8F))
            return 0;
        if (!first_line) {
            first_line = line;
            *character = text.substr(at, length);
        }
        at += length;
    }
    return first_line;
}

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
    bool NeedEntry(const std::string& subject, const std::string& name, bool whole = true);
    void KeepSetting(const std::string& keyword, const std::string& value);
    void KeepTextItem(const ScriptCommand& command, const char* line_end);
    void CheckUninstallKey();
    void CheckEncoding();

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

    // The settings behind the uninstall entry's key, as the script has them
    // so far, with the lines that set them.
    std::string company_, product_, uninstaller_;
    int company_line_ = 0, product_line_ = 0;

    // For the screen checks: the FONT files that are there, and each STRING's
    // item as the installer's handler makes it, in a script of the checker's
    // own (made at the first STRING).
    std::vector<ScreenFont> screen_fonts_;
    std::vector<ScreenItem> screen_items_;
    Script* items_script_ = nullptr;
};

void Checker::Run() {
    if (!names_only_) CheckEncoding();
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
    if (items_script_) ScriptFree(&items_script_);
    if (names_only_) return;
    std::vector<CheckProblem> screen;
    CheckScreen(screen_fonts_, screen_items_, &screen, &result_->notes);
    for (const CheckProblem& problem : screen) {
        result_->problems.push_back(problem);
        (problem.warning ? result_->warnings : result_->errors)++;
    }
}

// A script saved as UTF-8 reads as Windows-1252 (or whatever the user's
// code page is) to the installer: each character outside ASCII shows as two
// to four others.
void Checker::CheckEncoding() {
    std::string character;
    int line = FirstUtf8Line(text_, &character);
    if (!line) return;
    line_ = line;
    Warn("the script is UTF-8 with characters outside ASCII ('" + character + "' is the first): the installer " +
         "reads it in the system's ANSI code page (Windows-1252 on Western systems) and shows each such " +
         "character as " + std::to_string(character.size()) + " others; save the script in Windows-1252");
    line_ = 1;
}

// The settings the later checks need, as the handlers keep them.
void Checker::KeepSetting(const std::string& keyword, const std::string& value) {
    std::string kept = value.substr(0, SCRIPT_FIELD_SIZE - 1);
    if (keyword == "COMPANY NAME") {
        company_ = kept;
        company_line_ = line_;
    } else if (keyword == "PRODUCT NAME") {
        product_ = kept;
        product_line_ = line_;
    } else if (keyword == "UNINSTALL NAME") {
        uninstaller_ = kept;
    }
}

// STRING's item, made by the installer's handler in the checker's script.
// The ID only chooses the slot, so every item goes into slot 1: an ID below 1
// (which ends the installer, reported already) or a very large one changes
// nothing of how the item looks.
void Checker::KeepTextItem(const ScriptCommand& command, const char* line_end) {
    const char* rest = command.arguments;
    while (!EndsArgument(*rest)) ++rest;
    int id = ArgInteger(std::string(command.arguments, rest).c_str());
    if (*rest != COMMAND_MARK) return;  // fewer arguments, reported already
    std::string one = "1" + std::string(rest, line_end);
    if (!items_script_) ScriptFromText(&items_script_, "", 0);
    int consumed = 0;
    if (!HandleString(items_script_, one.c_str(), &consumed) || items_script_->string_count < 1) return;
    screen_items_.push_back({line_, id, items_script_->strings[0]});
}

// DONE writes the uninstall entry below
// "Software\Microsoft\Windows\CurrentVersion\Uninstall\COMPANY PRODUCT" when
// UNINSTALL NAME is set, and a key it cannot make ends the installer then,
// after every file is written.
void Checker::CheckUninstallKey() {
    if (uninstaller_.empty()) return;
    // The key's last names: "COMPANY PRODUCT", split where either name has a
    // backslash.
    std::string name = company_ + " " + product_;
    std::string problem;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        size_t length = (end == std::string::npos ? name.size() : end) - start;
        if (static_cast<int>(length) > REGISTRY_KEY_NAME_MAXIMUM) {
            problem = "has a key name of " + std::to_string(length) + " characters, and the registry takes at most " +
                      std::to_string(REGISTRY_KEY_NAME_MAXIMUM);
            break;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    Script names = {};
    std::copy(company_.begin(), company_.end(), names.company_name);
    std::copy(product_.begin(), product_.end(), names.product_name);
    char key[EXPAND_PATH_SIZE];
    if (problem.empty() && !UninstallEntryKey(&names, key))
        problem = "is longer than the " + std::to_string(EXPAND_PATH_SIZE - 1) + " characters the installer can make";
    if (problem.empty()) return;
    std::string lines;
    if (company_line_) lines += "COMPANY NAME on line " + std::to_string(company_line_);
    if (product_line_) lines += std::string(lines.empty() ? "" : " or ") + "PRODUCT NAME on line " + std::to_string(product_line_);
    Error("the uninstall key 'Software\\...\\Uninstall\\" + name + "' " + problem +
          ": DONE would end the installer with \"Unable to create key\" after every file is written" +
          (lines.empty() ? "" : " (shorten " + lines + ")"));
}

void Checker::CheckLine(const ScriptCommand& command, const Command& shape, const char* line_end) {
    std::string keyword = shape.keyword;
    if (keyword == "BREAK" && seen_break_)
        Warn("a second BREAK stops the installer here: nothing runs the commands after it");
    if (keyword == "BREAK") seen_break_ = true;
    if (keyword == "DONE" && !names_only_) CheckUninstallKey();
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
        if (shape.count == 1) KeepSetting(keyword, value.data());
    }
    if (keyword == "STRING" && !names_only_) KeepTextItem(command, line_end);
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
        if (value.empty()) {
            Error(subject + " is empty");
        } else if (NeedEntry(std::string(shape.keyword) + " " + arg.what, value) &&
                   std::strcmp(shape.keyword, "FONT") == 0) {
            screen_fonts_.push_back({value, CheckEntryPath(directory_, value)});
        }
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

bool Checker::NeedEntry(const std::string& subject, const std::string& name, bool whole) {
    std::string path = CheckEntryPath(directory_, name);
    if (names_only_) {
        if (entry_paths_.emplace(Upper(name), path).second) result_->entries.push_back({name, path});
        return true;
    }
    long long size = 0;
    if (!RegularFile(path, &size)) {
        // The installer finds entries without regard to case, and authors on
        // Windows write names so; the folder is read by exact names here.
        std::string meant = NameIgnoringCase(directory_, name);
        Error(subject + " '" + name + "': no file " + path +
              (meant.empty() ? "" : "; did you mean '" + meant + "'? (the installer ignores letter case, but the " +
                                        "file is read from the folder by its exact name)"));
        return false;
    }
    if (size == 0) {
        Error(subject + " '" + name + "': " + path + " is empty, and an archive holds no empty entry");
        return false;
    }
    if (size > static_cast<long long>(FFS_ENTRY_FORMAT_MAXIMUM)) {
        Error(subject + " '" + name + "': " + std::to_string(size) + " bytes; " + PackFormatLimitText());
        return false;
    }
    if (whole && size > static_cast<long long>(FFS_ENTRY_MAXIMUM)) {
        Error(subject + " '" + name + "': " + std::to_string(size) + " bytes; the installer loads it whole, " +
              "at most " + std::to_string(FFS_ENTRY_MAXIMUM) + " bytes (127 MiB)");
        return false;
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
        if (!same_file) {
            Error(subject + " '" + name + "' is the same entry as " + known->second + " to the installer");
            return false;
        }
        return true;
    }
    entry_paths_[key] = path;
    result_->entries.push_back({name, path});
    return true;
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
    for (const std::string& note : result.notes) std::fprintf(stream, "%s: note: %s\n", shown_name.c_str(), note.c_str());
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
