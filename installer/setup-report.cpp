// The installer's report: notes kept while the run goes on, the JSON document
// written at its end.
#include "setup-report.h"

#include "bramble-core.h"
#include "bramble-str.h"
#include "deploy.h"
#include "payload-win32.h"

namespace {

// Texts one after the other, each with its terminator, in the tracked heap.
struct TextList {
    // Bytes in use, counting each text's terminator; the texts follow one another from data with
    // no gaps between them.
    char* data;
    int length;
    int capacity;
};

struct SetupReportState {
    TextList values;     // root and key, then the value name, for each value set
    TextList shortcuts;  // full paths of the links written
    int restart;         // 1 when a restart is needed to finish
};
// One set of notes for the whole process. As a namespace-scope object it starts zeroed, so both
// lists are empty and no restart is noted until a module reports one.
SetupReportState report_state;

// Appends text with its terminator, doubling the buffer from 512 bytes: with 500 bytes in use and
// a 20-character text (21 bytes), 521 exceeds 512 and the capacity becomes 1024. The old bytes are
// copied before the old block is freed.
void ListAdd(TextList* list, const char* text) {
    int length = StrLen(text) + 1;
    if (list->length + length > list->capacity) {
        int capacity = list->capacity ? list->capacity : 512;
        while (capacity < list->length + length) capacity *= 2;
        auto* data = static_cast<char*>(MemoryAlloc(capacity));
        for (int i = 0; i < list->length; ++i) data[i] = list->data[i];
        if (list->data) MemoryFree(&list->data, list->capacity);
        list->data = data;
        list->capacity = capacity;
    }
    StrCopy(list->data + list->length, text);
    list->length += length;
}

// The text after the one at position, or null at the end of the list.
const char* ListNext(const TextList& list, const char* position) {
    // The list ends at data + length, so stepping past the last text yields null.
    const char* next = position + StrLen(position) + 1;
    return next < list.data + list.length ? next : nullptr;
}
const char* ListFirst(const TextList& list) { return list.length ? list.data : nullptr; }

// Zeroing all three fields lets the list be filled again from nothing.
void ListFree(TextList* list) {
    if (list->data) MemoryFree(&list->data, list->capacity);
    *list = {};
}

}  // namespace

// Each call adds two texts, "root\key" and then the value name; SetupReportWrite reads them back
// as that pair.
void SetupReportValue(const char* root, const char* key, const char* name) {
    CheckPointer(root);
    CheckPointer(key);
    CheckPointer(name);
    char full[EXPAND_PATH_SIZE + 32];
    // Root, backslash, key and terminator must all fit; a pair that would not fit is dropped with
    // no log line, so no cut path reaches the report.
    if (StrLen(root) + StrLen(key) + 2 > static_cast<int>(sizeof full)) return;  // no such key could be made
    StrCopy(full, root);
    StrAppend(full, "\\");
    StrAppend(full, key);
    ListAdd(&report_state.values, full);
    ListAdd(&report_state.values, name);
}

void SetupReportShortcut(const char* path) {
    CheckPointer(path);
    ListAdd(&report_state.shortcuts, path);
}

void SetupReportRestart() { report_state.restart = 1; }
int SetupReportRestartNeeded() { return report_state.restart; }

// Any code other than completed or cancelled, including values outside the SETUP_ set, is named
// "failed".
const char* SetupOutcomeName(int outcome) {
    switch (outcome) {
    case SETUP_COMPLETED: return "completed";
    case SETUP_CANCELLED: return "cancelled";
    }
    return "failed";
}

int SetupReportWrite(const char* path, const Script* script, const SetupEnd& end, uint32_t milliseconds) {
    CheckPointer(path);
    JsonText json = {};
    JsonOpen(&json, '{');
    JsonKey(&json, "program");
    JsonString(&json, "setup");
    JsonKey(&json, "outcome");
    JsonString(&json, SetupOutcomeName(end.outcome));
    JsonKey(&json, "exit_code");
    JsonNumber(&json, end.exit_code);
    // The command and its line appear only for a run that did not complete and that ended on a
    // named command.
    if (end.outcome != SETUP_COMPLETED && end.command[0]) {
        JsonKey(&json, "command");
        JsonString(&json, end.command);
        JsonKey(&json, "line");
        JsonNumber(&json, end.line);
    }
    if (end.error[0]) {
        JsonKey(&json, "error");
        JsonString(&json, end.error);
    }
    JsonKey(&json, "product");
    // Without a script, product and install path are written as empty strings, so both keys are
    // always present.
    JsonString(&json, script ? script->product_name : "");
    JsonKey(&json, "install_path");
    JsonString(&json, script ? script->install_path : "");
    JsonKey(&json, "seconds");
    JsonSeconds(&json, milliseconds);

    JsonKey(&json, "files");
    JsonOpen(&json, '[');
    uint32_t uninstaller_size = 0;
    // Only file entries of INSTALL's record are listed; folder entries are skipped.
    const InstallRecord* record = PayloadWritten(&uninstaller_size);
    for (int i = 0; i < record->count; ++i) {
        const RecordEntry& entry = record->entries[i];
        if (entry.kind != RECORD_FILE) continue;
        JsonOpen(&json, '{');
        JsonKey(&json, "path");
        JsonString(&json, entry.path);
        JsonKey(&json, "size");
        JsonUnsigned(&json, entry.size);
        JsonClose(&json, '}');
    }
    char uninstaller[EXPAND_PATH_SIZE];
    // The uninstaller counts as one more file only when it was written (a non-zero size) and its
    // name expands below the install path.
    if (uninstaller_size && script && ExpandPath(script, script->uninstall_name, uninstaller)) {
        JsonOpen(&json, '{');
        JsonKey(&json, "path");
        JsonString(&json, uninstaller);
        JsonKey(&json, "size");
        JsonUnsigned(&json, uninstaller_size);
        JsonClose(&json, '}');
    }
    JsonClose(&json, ']');

    JsonKey(&json, "registry");
    JsonOpen(&json, '[');
    // Texts are taken in pairs: name is the one after key, and setting key to name lets the loop
    // step reach the next pair's key. An unpaired last text ends the loop.
    for (const char* key = ListFirst(report_state.values); key; key = ListNext(report_state.values, key)) {
        const char* name = ListNext(report_state.values, key);
        if (!name) break;
        JsonOpen(&json, '{');
        JsonKey(&json, "key");
        JsonString(&json, key);
        JsonKey(&json, "value");
        JsonString(&json, name);
        JsonClose(&json, '}');
        key = name;
    }
    JsonClose(&json, ']');

    JsonKey(&json, "shortcuts");
    JsonOpen(&json, '[');
    for (const char* link = ListFirst(report_state.shortcuts); link; link = ListNext(report_state.shortcuts, link))
        JsonString(&json, link);
    JsonClose(&json, ']');

    JsonKey(&json, "restart_needed");
    JsonBool(&json, report_state.restart);
    JsonClose(&json, '}');
    // The JSON buffer is freed whether or not the write worked; the result is JsonWriteFile's.
    int written = JsonWriteFile(&json, path);
    JsonFree(&json);
    return written;
}

int SetupReportFree() {
    ListFree(&report_state.values);
    ListFree(&report_state.shortcuts);
    return 1;
}
