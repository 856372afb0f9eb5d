// The parts of the destination that need no window: thousands separators,
// KiB counts held in 32 bits, the merge of a browsed folder with install_dir,
// and INSTALL DIR.
#include "destination.h"

#include <climits>
#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"

namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// 1 when text begins with prefix (ASCII letter case ignored).
bool BeginsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (FoldCase(*text) != FoldCase(*prefix)) return false;
    return true;
}

}  // namespace

int FormatThousands(int32_t number, char* text) {
    CheckPointer(text);
    char digits[THOUSANDS_TEXT_SIZE];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    // Digits counted from the right; a comma before every third one. The
    // sign stays in front.
    const char* first = digits[0] == '-' ? digits + 1 : digits;
    int count = StrLen(first);
    int length = 0;
    if (first != digits) text[length++] = '-';
    for (int i = 0; i < count; ++i) {
        int from_right = count - i;  // this digit's position counted from the right, 1-based
        if (i > 0 && from_right % 3 == 0) text[length++] = ',';
        text[length++] = first[i];
    }
    text[length] = '\0';
    return 1;
}

int32_t DiskKbFromBytes(uint64_t bytes) {
    uint64_t kb = bytes >> 10;
    return kb > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(kb);
}

int32_t DiskKbFromClusters(uint32_t sectors_per_cluster, uint32_t bytes_per_sector, uint32_t free_clusters) {
    // A product past 2^32 is a large drive, not a wrapped small one; past
    // 2^64 (only in theory) it is held at the largest count.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector,
                               static_cast<uint64_t>(free_clusters), &bytes))
        bytes = UINT64_MAX;
    return DiskKbFromBytes(bytes);
}

int DestinationMerge(char* path, int size, const char* install_dir) {
    CheckPointer(path);
    CheckPointer(install_dir);
    int path_length = StrLen(path);
    int dir_length = StrLen(install_dir);
    if (dir_length == 0 ||
        (path_length > dir_length && BeginsWithNoCase(path + path_length - dir_length, install_dir)))
        return path_length <= size - 1;

    // The leftmost backslash (the final one excluded) whose tail install_dir
    // begins with; without one, install_dir goes after the whole path.
    int cut = path_length;
    for (int i = path_length - 2; i >= 0; --i)
        if (path[i] == '\\' && BeginsWithNoCase(install_dir, path + i + 1)) cut = i + 1;
    if (cut + dir_length > size - 1) return 0;
    path[cut] = '\0';
    StrAppend(path, install_dir);
    return 1;
}

int DestinationDirSwitch(const char* command_line, char* path) {
    CheckPointer(command_line);
    CheckPointer(path);
    path[0] = '\0';
    constexpr const char* kSwitch = "-dir=";
    constexpr int kSwitchLength = 5;
    int found = 0;
    // Argument 0 is the program; a command-line tail has none, so every
    // argument is looked at and a program name never looks like the switch.
    char argument[EXPAND_PATH_SIZE];
    for (int n = 0; FindArg(command_line, n, nullptr); ++n) {
        if (!GetArg(command_line, n, argument, sizeof argument)) {
            // Longer than the buffer: too long for the dialog as well.
            const char* start = FindArg(command_line, n, nullptr);
            if (StrEqualNoCaseN(start[0] == '"' ? start + 1 : start, kSwitch, kSwitchLength)) found = -1;
            continue;
        }
        if (!StrEqualNoCaseN(argument, kSwitch, kSwitchLength)) continue;
        if (StrLen(argument + kSwitchLength) > DESTINATION_PATH_SIZE - 1) {
            found = -1;
            continue;
        }
        StrCopy(path, argument + kSwitchLength);
        found = 1;
    }
    if (found != 1) path[0] = '\0';
    return found;
}

int HandleInstallDir(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    // Read into a larger buffer first: a directory cut to fit would name
    // another folder, so a longer one is refused.
    char line[EXPAND_PATH_SIZE];
    ArgReadLine(arguments, line, consumed);
    int length = StrLen(line);
    bool finished = length == 0 || line[length - 1] == '\\';
    if (length + (finished ? 0 : 1) > SCRIPT_FIELD_SIZE - 1) {
        LogPrintf("Install directory too long (%d characters): '%.60s...'\n", length, line);
        return 0;
    }
    StrCopy(script->install_dir, line);
    if (!finished) StrAppend(script->install_dir, "\\");
    return 1;
}
