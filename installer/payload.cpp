// Writing the payload: files and their folders, INSTALL with its progress
// window, and the uninstaller with its record.
#include "payload.h"

#include <windows.h>

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "dialogs-win32.h"
#include "ffs.h"
#include "problem.h"
#include "registration.h"

namespace {

// Allocations name this module as the log shows it.
constexpr const char* kPayloadFile = "command.c";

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

// One payload file: loaded, stamped when listed for the brand, written.
// done_kb moves past it. Returns 0 with the reason logged (and shown, for a
// file that cannot be written).
int PayloadInstallOne(Script* script, const char* name, long long* done_kb) {
    const char* entry = PayloadEntryName(name);
    char destination[EXPAND_PATH_SIZE];
    if (!ExpandPathWithin(script, name, destination, PAYLOAD_NAME_SIZE)) return 0;

    uint32_t size = 0;
    if (!FfsGetSize(entry, &size)) {
        LogPrintf("Unable to get size for '%s'\n", entry);
        return 0;
    }
    if (size >= static_cast<uint32_t>(MEMORY_MAXIMUM)) {
        LogPrintf("Entry too large for memory '%s' (%u bytes)\n", entry, static_cast<unsigned>(size));
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(static_cast<int>(size), kPayloadFile, __LINE__));
    if (!FfsLoad(entry, buffer, size)) {
        LogPrintf("Unable to load '%s'\n", entry);
        MemoryFree(&buffer, static_cast<int>(size), kPayloadFile, __LINE__);
        return 0;
    }
    if (script->install_size > 0) ProgressSet((*done_kb + (size >> 11)) / double(script->install_size) * 100.0);
    LogPrintf("%s to %s\n", name, destination);

    // Any mention of the entry from the BRAND LIST argument on counts.
    const char* found = nullptr;
    if (script->brand_list && StrFindNoCase(script->brand_list, entry, &found))
        BrandStamp(buffer, static_cast<int>(size));

    int written = FileWrite(destination, buffer, size);
    MemoryFree(&buffer, static_cast<int>(size), kPayloadFile, __LINE__);
    if (!written) return FileProblem(destination);
    *done_kb += size >> 10;
    return 1;
}

}  // namespace

int FileWrite(const char* path, const void* buffer, uint32_t length) {
    CheckPointer(path);
    CheckPointer(buffer);
    HANDLE handle = FileCreate(path);
    if (handle == INVALID_HANDLE_VALUE) {
        // The folder part: up to and including the last backslash or slash.
        char folder[EXPAND_PATH_SIZE] = "";
        int cut = 0;
        for (int i = 0; path[i] && i < EXPAND_PATH_SIZE - 1; ++i)
            if (path[i] == '\\' || path[i] == '/') cut = i + 1;
        for (int i = 0; i < cut; ++i) folder[i] = path[i];
        folder[cut] = '\0';
        DirectoryCreate(folder);
        handle = FileCreate(path);
        if (handle == INVALID_HANDLE_VALUE) {
            LogPrintf("Unable to create file '%s'\n", path);
            return 0;
        }
    }
    FileHandle file(handle);

    // WriteFile takes a DWORD count; one call, and a short count fails.
    DWORD written = 0;
    bool complete = WriteFile(file.Get(), buffer, length, &written, nullptr) && written == length;
    bool closed = file.Close();
    if (!complete || !closed) {
        // Nothing half-written may look like an installed file.
        LogPrintf("Unable to write to file '%s'\n", path);
        if (!DeleteFileA(path)) LogPrintf("Unable to remove '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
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
    CreateDirectoryA(folder, nullptr);  // a failure shows when a file cannot be created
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
    long long total = static_cast<long long>(program_size) + script->size + UNINSTALLER_EXTRA;
    if (total >= MEMORY_MAXIMUM) {
        LogPrintf("Uninstaller too large for memory (%u bytes)\n", static_cast<unsigned>(total));
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(static_cast<int>(total), kPayloadFile, __LINE__));
    int result = 0;
    char destination[EXPAND_PATH_SIZE];
    if (!FfsLoad(entry, buffer, program_size)) {
        LogPrintf("Unable to load '%s'\n", entry);
    } else if (ExpandPathWithin(script, script->uninstall_name, destination, MAX_PATH)) {
        if (script->brand_list) BrandStamp(buffer, static_cast<int>(program_size));
        UninstallerRecordFill(buffer, program_size, script->data, script->size);
        LogPrintf("%s to %s\n", entry, destination);
        result = FileWrite(destination, buffer, static_cast<uint32_t>(total)) ? 1 : FileProblem(destination);
    }
    MemoryFree(&buffer, static_cast<int>(total), kPayloadFile, __LINE__);
    return result;
}

int HandleInstall(Script* script, const char*, int*) {
    CheckPointer(script);
    ProgressShow(1);
    InstallPathRecord(script);

    long long done_kb = 0;
    const char* position = script->file_list;
    for (int i = 0; i < script->file_count && position; ++i) {
        if (script->install_size > 0) ProgressSet(done_kb / double(script->install_size) * 100.0);
        char name[PAYLOAD_NAME_SIZE];
        if (!PayloadNextName(&position, name)) {
            LogPrintf("Name too long in the file list: '%s...'\n", name);
            return 0;
        }
        if (!PayloadInstallOne(script, name, &done_kb)) return 0;
    }

    if (script->uninstall_name[0] && !UninstallerWrite(script)) return 0;
    ProgressShow(0);
    return 1;
}
