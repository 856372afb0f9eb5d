// The switches of deployment tools, the help text and the JSON report.
#include "deploy.h"

#include <windows.h>

#include "bramble-core.h"
#include "bramble-str.h"

namespace {

// An argument read to look at: a switch with its file, with room to tell a
// path that is too long from one that fits.
constexpr int kArgumentSize = 2 * DEPLOY_PATH_SIZE;

// A switch's file into path as a full path. 0 (path empty, logged) when the
// file is empty or the full path does not fit.
int SwitchPath(const char* name, const char* file, char* path) {
    path[0] = '\0';
    DWORD length = file[0] ? GetFullPathNameA(file, DEPLOY_PATH_SIZE, path, nullptr) : 0;
    if (length == 0 || length >= static_cast<DWORD>(DEPLOY_PATH_SIZE)) {
        path[0] = '\0';
        LogPrintf("Switch %s: no file, or a path longer than %d characters\n", name, DEPLOY_PATH_SIZE - 1);
        return 0;
    }
    return 1;
}

// Grows the text so that extra more bytes and a terminator fit.
void Reserve(JsonText* json, int extra) {
    if (json->length + extra + 1 <= json->capacity) return;
    int capacity = json->capacity ? json->capacity : 1024;
    while (capacity < json->length + extra + 1) capacity *= 2;
    auto* data = static_cast<char*>(MemoryAlloc(capacity));
    for (int i = 0; i < json->length; ++i) data[i] = json->data[i];
    if (json->data) MemoryFree(&json->data, json->capacity);
    json->data = data;
    json->capacity = capacity;
}

void Put(JsonText* json, const char* text, int length) {
    Reserve(json, length);
    for (int i = 0; i < length; ++i) json->data[json->length++] = text[i];
    json->data[json->length] = '\0';
}
void Put(JsonText* json, const char* text) { Put(json, text, StrLen(text)); }

// A line end and two blanks a level, down to the second level; deeper
// elements follow each other on one line.
void NewLine(JsonText* json) {
    if (json->depth > 2) {
        Put(json, " ");
        return;
    }
    Put(json, "\n");
    for (int i = 0; i < json->depth; ++i) Put(json, "  ");
}

// What comes before an element: nothing after a member name, else a comma
// unless it is the first of its container, and the line end.
void Separate(JsonText* json) {
    if (json->after_key) {
        json->after_key = 0;
        return;
    }
    if (json->depth == 0) return;
    if (!json->fresh) Put(json, ",");
    json->fresh = 0;
    NewLine(json);
}

void PutEscapedUnit(JsonText* json, unsigned unit) {
    static const char kHex[] = "0123456789abcdef";
    char escape[7] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                      kHex[unit & 15], '\0'};
    Put(json, escape, 6);
}

}  // namespace

int DeploySwitchesRead(const char* tail, DeploySwitches* switches) {
    CheckPointer(tail);
    CheckPointer(switches);
    *switches = {};
    int result = 1;
    char argument[kArgumentSize];
    for (int i = 0; FindArg(tail, i, nullptr); ++i) {
        if (!GetArg(tail, i, argument, kArgumentSize)) {
            // Too long to be read: only a switch with a file can be that long.
            const char* at = FindArg(tail, i, nullptr);
            if (*at == '"') ++at;
            if (StrEqualNoCaseN(at, "-log=", 5) || StrEqualNoCaseN(at, "-report=", 8)) {
                LogPrintf("Switch too long: '%.40s...'\n", at);
                result = 0;
            }
            continue;
        }
        if (StrEqualNoCase(argument, "-help") || StrEqual(argument, "/?")) {
            switches->help = 1;
        } else if (StrEqualNoCaseN(argument, "-log=", 5)) {
            result &= SwitchPath("-log", argument + 5, switches->log);
        } else if (StrEqualNoCaseN(argument, "-report=", 8)) {
            result &= SwitchPath("-report", argument + 8, switches->report);
        }
    }
    return result;
}

int DeployFolderFor(const char* file) {
    CheckPointer(file);
    char folder[DEPLOY_PATH_SIZE];
    if (StrLen(file) >= DEPLOY_PATH_SIZE) return 0;
    StrCopy(folder, file);
    int last = -1;
    for (int i = 0; folder[i]; ++i)
        if (folder[i] == '\\' || folder[i] == '/') last = i;
    if (last <= 0) return 1;  // the current folder
    folder[last] = '\0';
    // Each step from the root down; the ones that exist refuse quietly.
    for (int i = 1; i < last; ++i) {
        if (folder[i] != '\\' && folder[i] != '/') continue;
        if (folder[i - 1] == ':' || (i == 1 && folder[0] == '\\')) continue;  // "C:\" or the "\\" of a server
        char keep = folder[i];
        folder[i] = '\0';
        CreateDirectoryA(folder, nullptr);
        folder[i] = keep;
    }
    CreateDirectoryA(folder, nullptr);
    DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int DeployShowText(const char* text, const char* caption, int console) {
    CheckPointer(text);
    CheckPointer(caption);
    if (!console) {
        MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    // A program of the window subsystem has an output handle only when its
    // starter gave it one (a redirection); else the starter's console.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        output = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    // Line ends as the console and text files expect them.
    for (const char* at = text; *at; ++at) {
        if (*at == '\n') {
            WriteFile(output, "\r\n", 2, &written, nullptr);
        } else {
            const char* start = at;
            while (at[1] && at[1] != '\n') ++at;
            WriteFile(output, start, static_cast<DWORD>(at - start + 1), &written, nullptr);
        }
    }
    return 1;
}

int JsonOpen(JsonText* json, char bracket) {
    CheckPointer(json);
    Separate(json);
    char text[2] = {bracket, '\0'};
    Put(json, text);
    ++json->depth;
    json->fresh = 1;
    return 1;
}

int JsonClose(JsonText* json, char bracket) {
    CheckPointer(json);
    // A container on one line closes on it; others on a line of their own,
    // and an empty one at once.
    int inner = json->depth--;
    if (!json->fresh) {
        if (inner > 2) {
            Put(json, " ");
        } else {
            NewLine(json);
        }
    }
    json->fresh = 0;
    char text[2] = {bracket, '\0'};
    Put(json, text);
    return 1;
}

int JsonKey(JsonText* json, const char* name) {
    JsonString(json, name);
    Put(json, ": ");
    json->after_key = 1;
    return 1;
}

int JsonString(JsonText* json, const char* text) {
    CheckPointer(json);
    CheckPointer(text);
    Separate(json);
    Put(json, "\"");
    for (const char* at = text; *at; ++at) {
        auto byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\') {
            char escape[3] = {'\\', static_cast<char>(byte), '\0'};
            Put(json, escape, 2);
        } else if (byte < 0x20 || byte == 0x7F) {
            PutEscapedUnit(json, byte);
        } else if (byte < 0x80) {
            Put(json, at, 1);
        } else {
            // A character of the code page: one byte, or two for a lead byte.
            int length = IsDBCSLeadByte(byte) && at[1] ? 2 : 1;
            wchar_t wide[2];
            int units = MultiByteToWideChar(CP_ACP, 0, at, length, wide, 2);
            if (units <= 0) {
                PutEscapedUnit(json, 0xFFFD);  // no such character: the replacement character
            } else {
                for (int i = 0; i < units; ++i) PutEscapedUnit(json, wide[i]);
            }
            at += length - 1;
        }
    }
    Put(json, "\"");
    return 1;
}

int JsonNumber(JsonText* json, int number) {
    CheckPointer(json);
    if (number >= 0) return JsonUnsigned(json, static_cast<uint32_t>(number));
    Separate(json);
    Put(json, "-");
    json->after_key = 1;  // the digits follow the sign directly
    return JsonUnsigned(json, 0u - static_cast<uint32_t>(number));
}

int JsonUnsigned(JsonText* json, uint32_t number) {
    CheckPointer(json);
    Separate(json);
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    for (int i = 0; i < length / 2; ++i) {
        char swap = digits[i];
        digits[i] = digits[length - 1 - i];
        digits[length - 1 - i] = swap;
    }
    Put(json, digits, length);
    return 1;
}

int JsonBool(JsonText* json, int value) {
    CheckPointer(json);
    Separate(json);
    Put(json, value ? "true" : "false");
    return 1;
}

int JsonSeconds(JsonText* json, uint32_t milliseconds) {
    CheckPointer(json);
    JsonUnsigned(json, milliseconds / 1000);
    char fraction[5] = {'.', static_cast<char>('0' + milliseconds / 100 % 10),
                        static_cast<char>('0' + milliseconds / 10 % 10), static_cast<char>('0' + milliseconds % 10),
                        '\0'};
    Put(json, fraction, 4);
    return 1;
}

int JsonFree(JsonText* json) {
    CheckPointer(json);
    if (json->data) MemoryFree(&json->data, json->capacity);
    *json = {};
    return 1;
}

int JsonWriteFile(const JsonText* json, const char* path) {
    CheckPointer(json);
    CheckPointer(path);
    // Beside the file, so that the rename stays on its volume; named by this
    // process, so that two runs never share one.
    char temporary[DEPLOY_PATH_SIZE + 16];
    wsprintfA(temporary, "%s.%lu.tmp", path, GetCurrentProcessId());
    if (StrLen(temporary) >= MAX_PATH || !DeployFolderFor(path)) {
        LogPrintf("Unable to write the report '%s'\n", path);
        return 0;
    }
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogPrintf("Unable to create '%s' (0x%.8X)\n", temporary, static_cast<unsigned>(GetLastError()));
        return 0;
    }
    DWORD written = 0, ended = 0;
    bool complete = WriteFile(file, json->data ? json->data : "", json->length, &written, nullptr) &&
                    written == static_cast<DWORD>(json->length) && WriteFile(file, "\r\n", 2, &ended, nullptr) &&
                    ended == 2 && FlushFileBuffers(file);
    complete = CloseHandle(file) && complete;
    if (!complete || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LogPrintf("Unable to write the report '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
        DeleteFileA(temporary);
        return 0;
    }
    return 1;
}
