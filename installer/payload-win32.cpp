// Writing the payload: files and their folders, INSTALL with its progress
// window, and the uninstaller with its record.
#include "payload-win32.h"

#include <windows.h>

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "dialogs-win32.h"
#include "ffs.h"
#include "journal-win32.h"
#include "problem.h"
#include "registration.h"

namespace {

// Allocations name this module as the log shows it.
constexpr const char* kPayloadFile = "command.c";

// What this run has installed, for the uninstaller's record. It lives as long
// as the process: a retried INSTALL adds to it, so that a file written by an
// earlier attempt does not count as one that was there before.
struct PayloadRun {
    InstallRecord record;
    int recording;  // 1 while INSTALL runs: DirectoryCreate notes the folders it makes
    uint32_t uninstaller_size;  // bytes of the uninstaller this run wrote; 0 before it is written
};
PayloadRun payload_run;

// Closes a file handle when it goes out of scope, unless Close took it.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // The result of closing: a write the system had still buffered can fail here.
    bool Close() {
        if (!Valid()) return true;
        bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

HANDLE FileCreate(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The failure of a file write, as the user sees it.
int FileProblem(const char* destination) {
    ProgressShow(0);
    char text[EXPAND_PATH_SIZE + 32];  // the uninstaller's path may be longer than a payload name
    std::snprintf(text, sizeof text, "Unable to create file '%s'", destination);
    ShowProblem(text, nullptr);
    return 0;
}

// The bytes of a payload entry decoded and written at a time: the
// installer's memory does not grow with the size of the largest file.
constexpr int kPieceSize = 256 * 1024;
// Bytes held back at each piece's end, so that a brand marker across two
// pieces is stamped whole.
constexpr int kHeldBack = BRAND_MARKER_LENGTH - 1;

// Creates (or truncates) path for writing, making its missing folders when
// the first attempt fails. INVALID_HANDLE_VALUE with the log line on failure.
HANDLE FileOpenForWrite(const char* path) {
    HANDLE handle = FileCreate(path);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    // The folder part: up to and including the last backslash or slash.
    char folder[EXPAND_PATH_SIZE] = "";
    int cut = 0;
    for (int i = 0; path[i] && i < EXPAND_PATH_SIZE - 1; ++i)
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    for (int i = 0; i < cut; ++i) folder[i] = path[i];
    folder[cut] = '\0';
    DirectoryCreate(folder);
    handle = FileCreate(path);
    if (handle == INVALID_HANDLE_VALUE) LogPrintf("Unable to create file '%s'\n", path);
    return handle;
}

// Removes what a failed write left, so that nothing half-written looks like
// an installed file.
void FileDiscard(const char* path) {
    if (!DeleteFileA(path)) LogPrintf("Unable to remove '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
}

// Moves the bar to done_bytes of the installation's size (kilobytes).
void PayloadProgress(const Script* script, long long done_bytes) {
    if (script->install_size > 0) ProgressSet(done_bytes / (script->install_size * 1024.0) * 100.0);
}

// One payload file, decoded, stamped when listed for the brand and written
// piece by piece through window (kPieceSize + kHeldBack bytes, one for the
// whole INSTALL), the bar moving with the bytes written. done_bytes moves
// past it. Returns 0 with the reason logged (and shown, for a file that
// cannot be written); a file left partly written is removed.
int PayloadInstallOne(Script* script, const PayloadFile& payload, uint8_t* window, long long* done_bytes) {
    const char* entry = payload.entry;
    const char* destination = payload.destination;
    uint32_t size = 0;
    // Opening measures the entry; it fails for one missing or damaged.
    if (!FfsOpenEntry(entry, &size)) {
        LogPrintf("Unable to get size for '%s'\n", entry);
        return 0;
    }
    PayloadProgress(script, *done_bytes);
    LogPrintf("%s to %s\n", payload.name, destination);

    // A file that was there before is the user's (or another program's): the
    // uninstaller must leave it, even though the payload replaces it now.
    int existed = GetFileAttributesA(destination) != INVALID_FILE_ATTRIBUTES;
    // The journal keeps what was there; a file in use may be written beside it.
    char target[EXPAND_PATH_SIZE];
    if (!JournalFileBefore(destination, target)) {
        FfsCloseEntry();
        ProgressShow(0);
        return 0;  // the reason is shown already
    }
    FileHandle file(FileOpenForWrite(target));
    if (!file.Valid()) {
        FfsCloseEntry();
        return FileProblem(destination);
    }

    BrandStream brand = {payload.branded, -1};
    uint32_t handed = 0;   // bytes the reader gave
    uint32_t written = 0;  // bytes on disk
    uint32_t crc = 0;
    int held = 0;
    bool loaded = true, complete = true;
    while (loaded && complete && written < size) {
        uint32_t got = 0;
        loaded = FfsReadEntry(window + held, kPieceSize, &got) && (got > 0 || handed == size);
        if (!loaded) break;
        handed += got;
        int length = held + static_cast<int>(got);
        BrandStampWindow(&brand, window, length, held);
        int out = handed == size ? length : (length > kHeldBack ? length - kHeldBack : 0);
        DWORD count = 0;
        complete = out == 0 || (WriteFile(file.Get(), window, static_cast<DWORD>(out), &count, nullptr) &&
                                count == static_cast<DWORD>(out));
        crc = Crc32Update(crc, window, out);
        written += static_cast<uint32_t>(out);
        held = length - out;
        for (int i = 0; i < held; ++i) window[i] = window[out + i];
        PayloadProgress(script, *done_bytes + written);
    }
    FfsCloseEntry();
    bool closed = file.Close();
    if (!loaded) {
        LogPrintf("Unable to load '%s'\n", entry);
        FileDiscard(target);
        return 0;
    }
    if (!complete || !closed) {
        LogPrintf("Unable to write to file '%s'\n", target);
        FileDiscard(target);
        return FileProblem(destination);
    }
    if (!JournalFileAfter(destination, target)) return FileProblem(destination);
    RecordAddFile(&payload_run.record, destination, existed, size, crc);
    *done_bytes += size;
    return 1;
}

}  // namespace

int FileWrite(const char* path, const void* buffer, uint32_t length) {
    CheckPointer(path);
    CheckPointer(buffer);
    HANDLE handle = FileOpenForWrite(path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    FileHandle file(handle);

    // WriteFile takes a DWORD count; one call, and a short count fails.
    DWORD written = 0;
    bool complete = WriteFile(file.Get(), buffer, length, &written, nullptr) && written == length;
    bool closed = file.Close();
    if (!complete || !closed) {
        // Nothing half-written may look like an installed file.
        LogPrintf("Unable to write to file '%s'\n", path);
        FileDiscard(path);
        return 0;
    }
    return 1;
}

int DirectoryCreate(const char* path) {
    CheckPointer(path);
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;

    char folder[EXPAND_PATH_SIZE];
    if (StrLen(path) > EXPAND_PATH_SIZE - 1) {
        LogPrintf("Folder path too long: '%.60s...'\n", path);
        return 1;
    }
    StrCopy(folder, path);
    int last = -1;
    for (int i = 0; folder[i]; ++i)
        if (folder[i] == '\\') last = i;
    if (last > 0) {
        folder[last] = '\0';
        DirectoryCreate(folder);
        folder[last] = '\\';
    }
    // A failure shows when a file cannot be created.
    if (!CreateDirectoryA(folder, nullptr)) return 1;
    JournalFolderCreated(folder);
    if (payload_run.recording) RecordAddFolder(&payload_run.record, folder);
    return 1;
}

int UninstallerWrite(Script* script) {
    CheckPointer(script);
    const char* entry = "uninst.exe";
    uint32_t program_size = 0;
    if (!FfsGetSize(entry, &program_size)) {
        LogPrintf("Unable to get size for '%s'\n", entry);
        return 0;
    }
    char destination[EXPAND_PATH_SIZE];
    if (!ExpandPathWithin(script, script->uninstall_name, destination, MAX_PATH)) return 0;
    // Its folder first, so that the list it carries names that folder too.
    char folder[EXPAND_PATH_SIZE];
    StrCopy(folder, destination);
    for (int i = StrLen(folder) - 1; i > 0 && folder[i] != '\\'; --i) folder[i] = '\0';
    DirectoryCreate(folder);

    const InstallRecord* record = &payload_run.record;
    uint32_t record_size = UninstallerRecordSize(script->size, record);
    // Room for the zeros that keep a signed uninstaller's table aligned.
    long long room = static_cast<long long>(program_size) + record_size + FFS_CERTIFICATE_ALIGN;
    if (room >= MEMORY_MAXIMUM) {
        LogPrintf("Uninstaller too large for memory (%u bytes)\n", static_cast<unsigned>(room));
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(static_cast<int>(room), kPayloadFile, __LINE__));
    int result = 0;
    if (!FfsLoad(entry, buffer, program_size)) {
        LogPrintf("Unable to load '%s'\n", entry);
    } else {
        if (script->brand_list) BrandStamp(buffer, static_cast<int>(program_size));
        // A signed uninstaller keeps its signature: the record goes into its
        // certificate table, behind zeros (the buffer is zero-filled).
        uint32_t padding = UninstallerRecordPadding(buffer, program_size, record_size);
        uint32_t total = program_size + padding + record_size;
        UninstallerRecordFill(buffer, program_size + padding, script->data, script->size, record);
        if (UninstallerRecordSeal(buffer, program_size, total)) LogPrintf("Record within the signature's table\n");
        LogPrintf("%s to %s\n", entry, destination);
        char target[EXPAND_PATH_SIZE];
        result = JournalFileBefore(destination, target);
        if (result && (!FileWrite(target, buffer, total) || !JournalFileAfter(destination, target)))
            result = FileProblem(destination);
        if (result) payload_run.uninstaller_size = total;
    }
    MemoryFree(&buffer, static_cast<int>(room), kPayloadFile, __LINE__);
    return result;
}

namespace {

// Refuses, with a box naming it, a list name that would land outside its folder.
int PayloadNamesStayInside(const Script* script) {
    const char* position = script->file_list;
    for (int i = 0; i < script->file_count && position; ++i) {
        char name[PAYLOAD_NAME_SIZE];
        PayloadNextName(&position, name);
        if (!PayloadNameLeaves(name)) continue;
        LogPrintf("Name outside the destination: '%s'\n", name);
        char text[PAYLOAD_NAME_SIZE + 96];
        std::snprintf(text, sizeof text, "The file list names '%s', which lies outside the installation folder.",
                      name);
        ShowProblem(text, nullptr);
        return 0;
    }
    return 1;
}

// Before anything is written: the uninstaller may replace only one of its own
// product (an upgrade or a repair), whose list this installation carries on,
// so that what the earlier one installed is still removed with the product.
int PayloadUninstallerIsOurs(const Script* script) {
    if (!script->uninstall_name[0]) return 1;
    char destination[EXPAND_PATH_SIZE];
    if (!ExpandPathWithin(script, script->uninstall_name, destination, MAX_PATH)) return 1;  // fails later, named
    if (GetFileAttributesA(destination) == INVALID_FILE_ATTRIBUTES) return 1;

    Script* earlier = nullptr;
    InstallRecord list = {};
    int ours = 0;
    char owner[2 * SCRIPT_FIELD_SIZE] = "another program";
    if (UninstallRecordRead(destination, &earlier, &list)) {
        // An older record names the product only in its script.
        const char* company = list.company;
        const char* product = list.product;
        char script_company[SCRIPT_FIELD_SIZE] = "", script_product[SCRIPT_FIELD_SIZE] = "";
        if (!list.has_list) {
            RecordScriptSetting(earlier, "COMPANY NAME", script_company);
            RecordScriptSetting(earlier, "PRODUCT NAME", script_product);
            company = script_company;
            product = script_product;
        }
        ours = StrEqualNoCase(company, script->company_name) && StrEqualNoCase(product, script->product_name);
        std::snprintf(owner, sizeof owner, "%s %s", company, product);
        for (int i = 0; ours && i < list.count; ++i) {
            const RecordEntry& entry = list.entries[i];
            if (entry.kind == RECORD_FOLDER) {
                RecordAddFolder(&payload_run.record, entry.path);
            } else {
                RecordAddFile(&payload_run.record, entry.path, entry.flags & RECORD_EXISTED, entry.size, entry.crc);
            }
        }
        ScriptFree(&earlier);
        RecordFree(&list);
    }
    if (ours) return 1;
    LogPrintf("Uninstaller '%s' belongs to %s\n", destination, owner);
    char text[EXPAND_PATH_SIZE + 2 * SCRIPT_FIELD_SIZE + 128];
    std::snprintf(text, sizeof text,
                  "'%s' is the uninstaller of %s. Installing here would replace it: please choose another folder.",
                  destination, owner);
    ShowProblem(text, nullptr);
    return 0;
}

}  // namespace

int PayloadRemove() {
    payload_run.uninstaller_size = 0;
    return RecordFree(&payload_run.record);
}

const InstallRecord* PayloadWritten(uint32_t* uninstaller_size) {
    CheckPointer(uninstaller_size);
    *uninstaller_size = payload_run.uninstaller_size;
    return &payload_run.record;
}

int HandleInstall(Script* script, const char*, int*) {
    CheckPointer(script);
    ProgressShow(1);
    if (!PayloadNamesStayInside(script) || !PayloadUninstallerIsOurs(script)) {
        ProgressShow(0);
        return 0;
    }
    InstallPathRecord(script);

    InstallRecord* record = &payload_run.record;
    StrCopy(record->company, script->company_name);
    StrCopy(record->product, script->product_name);
    StrCopy(record->install_path, script->install_path);
    // The folders that the files below make go on the list, the install
    // folder among them when this installation makes it.
    payload_run.recording = 1;

    long long done_bytes = 0;
    const char* position = script->file_list;
    int result = 1;
    auto* window = static_cast<uint8_t*>(MemoryAlloc(kPieceSize + kHeldBack, kPayloadFile, __LINE__));
    for (int i = 0; i < script->file_count && position && result; ++i) {
        PayloadFile payload;
        result = PayloadNextFile(script, &position, &payload) &&
                 PayloadInstallOne(script, payload, window, &done_bytes);
    }
    MemoryFree(&window, kPieceSize + kHeldBack, kPayloadFile, __LINE__);
    if (result && script->uninstall_name[0]) result = UninstallerWrite(script);
    payload_run.recording = 0;
    if (!result) return 0;  // the list stays for the retry
    // The list stays until the end (PayloadRemove): DONE and the report read it.
    ProgressShow(0);
    return 1;
}
