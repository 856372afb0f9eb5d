// The argument readers of the script's handlers and the expansion of script
// paths. Bytes below 0x20 (0x16, CR, LF, tab, the zero byte) end an argument.
#include "arguments.h"

#include <climits>

#include "bramble-core.h"
#include "bramble-str.h"
#include "platform-shell.h"

namespace {

bool EndsArgument(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Appends source to result (length characters so far), cut at the buffer's end.
int AppendBounded(char* result, int length, const char* source) {
    while (*source && length < EXPAND_PATH_SIZE - 1) result[length++] = *source++;
    result[length] = '\0';
    return length;
}

}  // namespace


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
        char digits[ARGUMENT_NUMBER_SIZE];
        int length = 0;
        for (const char* c = number; c < at && length < ARGUMENT_NUMBER_SIZE - 1; ++c) digits[length++] = *c;
        digits[length] = '\0';
        if (stored < size) destination[stored++] = static_cast<uint8_t>(ArgInteger(digits) & 0xFF);
        if (*at != ',') break;
        number = at + 1;
    }
    return 1;
}

int ExpandPath(const char* install_path, const char* source, char* result) {
    CheckPointer(install_path);
    CheckPointer(source);
    CheckPointer(result);
    result[0] = '\0';
    if (source[0] != '$') {
        int length = AppendBounded(result, 0, install_path);
        AppendBounded(result, length, source);
        return 1;
    }
    if (source[1] == '\0') {  // a lone "$": the install path itself
        AppendBounded(result, 0, install_path);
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
    default: AppendBounded(result, 0, install_path); break;
    }
    if (!found) {
        result[0] = '\0';
        return 0;
    }
    AppendBounded(result, StrLen(result), source + 2);
    return 1;
}
