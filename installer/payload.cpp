// The parts of the payload that need no file system: the list syntax, the
// brand field and its stamp, the scrambled script record of the uninstaller,
// and the handlers of FILE LIST, BRAND LIST and UNINSTALL NAME.
#include "payload.h"

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "ffs.h"
#include "problem.h"

// Initialised data, not constant: the branding tool finds the field in the
// program file by this content and overwrites it there, so the compiler must
// neither fold the test in BrandIsSet nor drop the field.
char BrandField[BRAND_FIELD_SIZE] =
    "[BRND42]                                                                       ";
static_assert(sizeof("[BRND42]                                                                       ") ==
                  BRAND_FIELD_SIZE,
              "the brand field is the marker, 71 spaces and a zero byte");

namespace {

bool EndsArgument(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool IsFolderMacro(const char* name) { return name[0] == '$' && name[1] >= '0' && name[1] <= '5'; }

}  // namespace

int BrandIsSet() {
    // Read through a volatile view: the field changes in the file, not here.
    const volatile char* field = BrandField;
    for (int i = 0; i < BRAND_MARKER_LENGTH; ++i)
        if (field[i] != BRAND_MARKER[i]) return 1;
    return 0;
}

int BrandStamp(uint8_t* buffer, int size) {
    CheckPointer(buffer);
    for (int at = 0; at + BRAND_MARKER_LENGTH <= size; ++at) {
        if (!StrEqualN(reinterpret_cast<const char*>(buffer + at), BRAND_MARKER, BRAND_MARKER_LENGTH)) continue;
        // The text and its zero byte, cut at the buffer's end.
        const volatile char* field = BrandField;
        for (int i = 0; i < BRAND_FIELD_SIZE && at + i < size; ++i) {
            buffer[at + i] = static_cast<uint8_t>(field[i]);
            if (field[i] == '\0') break;
        }
        return 1;
    }
    return 0;
}

void BrandStampWindow(BrandStream* stream, uint8_t* window, int length, int held) {
    CheckPointer(stream);
    CheckPointer(window);
    const volatile char* field = BrandField;
    // The rest of a brand text that the previous window's end cut.
    for (int at = held; stream->field_next >= 0 && at < length; ++at) {
        char c = field[stream->field_next];
        window[at] = static_cast<uint8_t>(c);
        ++stream->field_next;
        if (c == '\0' || stream->field_next == BRAND_FIELD_SIZE) stream->field_next = -1;
    }
    if (!stream->wanted) return;
    for (int at = 0; at + BRAND_MARKER_LENGTH <= length; ++at) {
        if (!StrEqualN(reinterpret_cast<const char*>(window + at), BRAND_MARKER, BRAND_MARKER_LENGTH)) continue;
        stream->wanted = 0;
        for (int i = 0; i < BRAND_FIELD_SIZE; ++i) {
            if (at + i == length) {
                stream->field_next = i;
                return;
            }
            window[at + i] = static_cast<uint8_t>(field[i]);
            if (field[i] == '\0') return;
        }
        return;
    }
}

int PayloadNextName(const char** position, char* name) {
    CheckPointer(position);
    CheckPointer(*position);
    CheckPointer(name);
    const char* at = *position;
    int length = 0;
    int kept = 0;
    for (; *at != ',' && !EndsArgument(*at); ++at, ++length)
        if (kept < PAYLOAD_NAME_SIZE - 1) name[kept++] = *at;
    name[kept] = '\0';
    if (*at == ',') ++at;
    *position = at;
    return length <= PAYLOAD_NAME_SIZE - 1;
}

int ExpandPathWithin(const Script* script, const char* source, char* result, int size) {
    if (!ExpandPath(script, source, result)) {
        LogPrintf("No folder for '%s'\n", source);
        return 0;
    }
    // A result of EXPAND_PATH_SIZE - 1 characters may have been cut.
    int length = StrLen(result);
    if (length > size - 1 || length >= EXPAND_PATH_SIZE - 1) {
        LogPrintf("Path too long (%d characters, %d fit): '%.60s...'\n", length, size - 1, result);
        result[0] = '\0';
        return 0;
    }
    return 1;
}

int PayloadNameLeaves(const char* name) {
    CheckPointer(name);
    // Every "$x" stands for a folder that the rest of the name goes below.
    return PathLeavesFolder(name[0] == '$' && name[1] ? name + 2 : name);
}

const char* PayloadEntryName(const char* name) {
    CheckPointer(name);
    return IsFolderMacro(name) ? name + 2 : name;
}

int PayloadNextFile(const Script* script, const char** position, PayloadFile* file) {
    CheckPointer(script);
    CheckPointer(file);
    if (!PayloadNextName(position, file->name)) {
        LogPrintf("Name too long in the file list: '%s...'\n", file->name);
        return 0;
    }
    file->entry = PayloadEntryName(file->name);
    if (!ExpandPathWithin(script, file->name, file->destination, PAYLOAD_NAME_SIZE)) return 0;
    // Any mention of the entry from the BRAND LIST argument on counts.
    const char* found = nullptr;
    file->branded = script->brand_list != nullptr && StrFindNoCase(script->brand_list, file->entry, &found);
    return 1;
}

int HandleFileList(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    CheckPointer(consumed);
    script->file_list = arguments + *consumed;
    script->file_count = 1;
    int length = 0;
    ArgCountChar(script->file_list, ',', &script->file_count, &length);
    *consumed += length;
    return 1;
}

int HandleBrandList(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    CheckPointer(consumed);
    const char* list = arguments + *consumed;
    int count = 1;
    int length = 0;
    ArgCountChar(list, ',', &count, &length);
    *consumed += length;
    if (!BrandIsSet()) {
        LogPrintf("Unable to extract brand\n");
        ShowProblem(script->text[0] ? script->text
                                    : "The installation script has been damaged, please download a new copy.",
                    nullptr);
        script->text[0] = '\0';
        return 0;
    }
    script->brand_list = list;
    script->brand_count = count;
    return 1;
}

int HandleUninstallName(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    // A name cut to fit would put the uninstaller somewhere else.
    char line[EXPAND_PATH_SIZE];
    ArgReadLine(arguments, line, consumed);
    if (StrLen(line) > SCRIPT_FIELD_SIZE - 1) {
        LogPrintf("Uninstall name too long: '%.60s...'\n", line);
        return 0;
    }
    StrCopy(script->uninstall_name, line);
    uint32_t program_size = 0;
    if (!FfsGetSize("uninst.exe", &program_size)) {
        LogPrintf("Unable to get size for uninstaller\n");
        return 1;
    }
    long long kb = (static_cast<long long>(program_size) + script->size) >> 10;
    long long sum = script->install_size + kb;
    script->install_size = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    return 1;
}
