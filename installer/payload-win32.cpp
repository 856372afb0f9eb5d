// Writing the payload: files and their folders, INSTALL with its progress
// window, and the uninstaller with its record.
#include "payload-win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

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

// A new file where none is (the usual case: the folder is new, or the
// journal moved the old file aside); else the one there, truncated. Made
// new, it needs no truncation, which some file systems answer by writing
// the file out at once when it is closed.
HANDLE FileCreate(const char* path) {
    DWORD how = CREATE_NEW;
    HANDLE file;
    while ((file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr)) ==
               INVALID_HANDLE_VALUE &&
           how == CREATE_NEW && GetLastError() == ERROR_FILE_EXISTS)
        how = CREATE_ALWAYS;
    return file;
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

// The folder part of path into folder (EXPAND_PATH_SIZE bytes): up to and
// including the last backslash or slash; empty when it has none.
void FolderPart(const char* path, char* folder) {
    int cut = 0;
    for (int i = 0; path[i] && i < EXPAND_PATH_SIZE - 1; ++i) {
        folder[i] = path[i];
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    }
    folder[cut] = '\0';
}

// Creates (or truncates) path for writing, making its missing folders when
// the first attempt fails. INVALID_HANDLE_VALUE with the log line on failure.
HANDLE FileOpenForWrite(const char* path) {
    // A folder that cannot be there yet is made before the file, sparing a
    // first attempt that fails only after a search of the folder above.
    HANDLE handle = JournalFolderMissing(path) ? INVALID_HANDLE_VALUE : FileCreate(path);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    char folder[EXPAND_PATH_SIZE];
    FolderPart(path, folder);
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

// ---- Decoding ahead ----------------------------------------------------------
//
// While INSTALL writes one file, a second thread decodes the entries after
// it: the decoding and the system's file calls (which under some systems
// wait on another process for every open and close) overlap. The decoder
// takes the entries in list order and hands their bytes over in slots of one
// piece each; the writer takes them in the same order. Only the decoder
// touches the archive until it has ended.

// Slots are made when first filled (a product of one small file needs one)
// and cost their full size in memory; the decoder outpaces the writer, so a
// few are enough to keep it ahead. Its stack is small: it decodes and logs.
constexpr int kAheadSlots = 4;
constexpr SIZE_T kAheadStack = 256 * 1024;

struct AheadSlot {
    uint8_t* bytes;   // kPieceSize bytes, made by the decoder when it first fills the slot
    uint32_t length;  // bytes of the entry in it
    uint32_t size;    // the entry's decoded size
    int first;        // 1 for an entry's first slot
    int opened;       // the entry was found and its stream begins soundly
    int loaded;       // every byte up to the end of this slot was read soundly
};

struct Ahead {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed;  // a slot was filled or freed, or the writer stopped
    AheadSlot slots[kAheadSlots];
    int filled;   // slots filled so far; slot n is slots[n % kAheadSlots]
    int taken;    // slots the writer has finished with
    int stop;     // the writer wants no more
    int ended;    // the decoder has filled its last slot
    const Script* script;
    HANDLE thread;
};

void AheadDecodeEntries(Ahead* ahead);

// The decoder: the entries of the list in order until the list ends, an
// entry fails or the writer stops.
DWORD WINAPI AheadDecode(void* parameter) {
    auto* ahead = static_cast<Ahead*>(parameter);
    AheadDecodeEntries(ahead);
    EnterCriticalSection(&ahead->lock);
    ahead->ended = 1;
    LeaveCriticalSection(&ahead->lock);
    WakeConditionVariable(&ahead->changed);
    return 0;
}

void AheadDecodeEntries(Ahead* ahead) {
    const char* position = ahead->script->file_list;
    for (int i = 0; i < ahead->script->file_count && position; ++i) {
        char name[PAYLOAD_NAME_SIZE];
        if (!PayloadNextName(&position, name)) break;  // the writer says why
        uint32_t size = 0, delivered = 0;
        int opened = FfsOpenEntry(PayloadEntryName(name), &size);
        int loaded = opened;
        int first = 1;
        do {
            EnterCriticalSection(&ahead->lock);
            while (!ahead->stop && ahead->filled - ahead->taken == kAheadSlots)
                SleepConditionVariableCS(&ahead->changed, &ahead->lock, INFINITE);
            int stop = ahead->stop;
            LeaveCriticalSection(&ahead->lock);
            if (stop) {
                FfsCloseEntry();
                return;
            }
            AheadSlot& slot = ahead->slots[ahead->filled % kAheadSlots];
            if (!slot.bytes) slot.bytes = static_cast<uint8_t*>(MemoryAlloc(kPieceSize, kPayloadFile, __LINE__));
            uint32_t got = 0;
            if (loaded) loaded = FfsReadEntry(slot.bytes, kPieceSize, &got) && (got > 0 || delivered == size);
            delivered += got;
            slot.length = got;
            slot.size = size;
            slot.first = first;
            slot.opened = opened;
            slot.loaded = loaded;
            first = 0;
            EnterCriticalSection(&ahead->lock);
            ++ahead->filled;
            LeaveCriticalSection(&ahead->lock);
            WakeConditionVariable(&ahead->changed);
        } while (loaded && delivered < size);
        FfsCloseEntry();
        if (!loaded) break;
    }
}

// The next slot in order, once the decoder has filled it; a slot of an entry
// that could not be opened when the decoder ended before it.
AheadSlot* AheadTake(Ahead* ahead) {
    EnterCriticalSection(&ahead->lock);
    while (ahead->filled == ahead->taken && !ahead->ended)
        SleepConditionVariableCS(&ahead->changed, &ahead->lock, INFINITE);
    bool none = ahead->filled == ahead->taken;
    LeaveCriticalSection(&ahead->lock);
    AheadSlot* slot = &ahead->slots[ahead->taken % kAheadSlots];
    if (none) *slot = AheadSlot{slot->bytes, 0, 0, 1, 0, 0};
    return slot;
}

// The writer is done with the slot AheadTake gave.
void AheadRelease(Ahead* ahead) {
    EnterCriticalSection(&ahead->lock);
    ++ahead->taken;
    LeaveCriticalSection(&ahead->lock);
    WakeConditionVariable(&ahead->changed);
}

// Starts the decoder on the script's list. Returns 0 (logged) when no
// thread can be made.
int AheadStart(Ahead* ahead, const Script* script) {
    InitializeCriticalSection(&ahead->lock);
    InitializeConditionVariable(&ahead->changed);
    ahead->filled = ahead->taken = ahead->stop = ahead->ended = 0;
    ahead->script = script;
    for (AheadSlot& slot : ahead->slots) slot.bytes = nullptr;
    ahead->thread = CreateThread(nullptr, kAheadStack, AheadDecode, ahead, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!ahead->thread) LogPrintf("Unable to start decoding (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
    return ahead->thread != nullptr;
}

// Stops the decoder where it is, waits for its end and releases the slots.
void AheadEnd(Ahead* ahead) {
    if (ahead->thread) {
        EnterCriticalSection(&ahead->lock);
        ahead->stop = 1;
        LeaveCriticalSection(&ahead->lock);
        WakeConditionVariable(&ahead->changed);
        WaitForSingleObject(ahead->thread, INFINITE);
        CloseHandle(ahead->thread);
        ahead->thread = nullptr;
    }
    for (AheadSlot& slot : ahead->slots)
        if (slot.bytes) MemoryFree(&slot.bytes, kPieceSize, kPayloadFile, __LINE__);
    DeleteCriticalSection(&ahead->lock);
}

// One payload file, its bytes taken from the decoder, stamped when listed for
// the brand and written piece by piece through window (kPieceSize +
// kHeldBack bytes, one for the whole INSTALL), the bar moving with the bytes
// written. done_bytes moves past it. Returns 0 with the reason logged (and
// shown, for a file that cannot be written); a file left partly written is
// removed.
int PayloadInstallOne(Script* script, const PayloadFile& payload, Ahead* ahead, uint8_t* window,
                      long long* done_bytes) {
    const char* entry = payload.entry;
    const char* destination = payload.destination;
    AheadSlot* slot = AheadTake(ahead);
    if (!slot->opened) {
        LogPrintf("Unable to get size for '%s'\n", entry);
        return 0;
    }
    const uint32_t size = slot->size;
    PayloadProgress(script, *done_bytes);
    LogPrintf("%s to %s\n", payload.name, destination);

    // The journal keeps what was there; a file in use may be written beside
    // it. A file that was there before is the user's (or another program's):
    // the uninstaller must leave it, even though the payload replaces it now.
    // An entry that came whole in its first slot is compared with the file
    // there, which stays when it holds these bytes already.
    char target[EXPAND_PATH_SIZE];
    int existed = 0;
    static_assert(kHeldBack >= 1, "the window takes a whole piece and one byte more");
    JournalBytes whole = {slot->bytes, size, window};
    int before = JournalFileBefore(destination, target, &existed,
                                   slot->loaded && slot->length == size && !payload.branded ? &whole : nullptr);
    if (!before) {
        ProgressShow(0);
        return 0;  // the reason is shown already
    }
    if (before == 2) {
        RecordAddFile(&payload_run.record, destination, 1, size, Crc32Update(0, slot->bytes, size));
        AheadRelease(ahead);
        *done_bytes += size;
        return 1;
    }
    FileHandle file(FileOpenForWrite(target));
    if (!file.Valid()) return FileProblem(destination);

    BrandStream brand = {payload.branded, -1};
    uint32_t handed = 0;   // bytes the reader gave
    uint32_t written = 0;  // bytes on disk
    uint32_t crc = 0;
    int held = 0;
    bool loaded = true, complete = true;
    while (loaded && complete && written < size) {
        if (!slot) slot = AheadTake(ahead);
        loaded = slot->loaded;
        uint32_t got = slot->length;
        if (loaded) std::memcpy(window + held, slot->bytes, got);
        AheadRelease(ahead);
        slot = nullptr;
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
    // An empty entry's one slot, when the loop had nothing to write.
    if (slot) AheadRelease(ahead);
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
    char folder[EXPAND_PATH_SIZE];
    if (StrLen(path) > EXPAND_PATH_SIZE - 1) {
        LogPrintf("Folder path too long: '%.60s...'\n", path);
        return 1;
    }
    StrCopy(folder, path);
    // Made straight away where its parent is there: one call, and no search
    // of the parent for a name it lacks. Only a missing parent makes it
    // climb. A folder that is there already, or a failure, shows when a file
    // cannot be created.
    BOOL made = CreateDirectoryA(folder, nullptr);
    if (!made && GetLastError() == ERROR_PATH_NOT_FOUND) {
        int last = -1;
        for (int i = 0; folder[i]; ++i)
            if (folder[i] == '\\') last = i;
        if (last > 0) {
            folder[last] = '\0';
            DirectoryCreate(folder);
            folder[last] = '\\';
        }
        made = CreateDirectoryA(folder, nullptr);
    }
    if (!made) return 1;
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
    FolderPart(destination, folder);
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
        result = JournalFileBefore(destination, target, nullptr);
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
    auto* window = static_cast<uint8_t*>(MemoryAlloc(kPieceSize + kHeldBack, kPayloadFile, __LINE__));
    Ahead ahead;
    int result = AheadStart(&ahead, script);
    for (int i = 0; i < script->file_count && position && result; ++i) {
        PayloadFile payload;
        result = PayloadNextFile(script, &position, &payload) &&
                 PayloadInstallOne(script, payload, &ahead, window, &done_bytes);
    }
    AheadEnd(&ahead);
    MemoryFree(&window, kPieceSize + kHeldBack, kPayloadFile, __LINE__);
    if (result && script->uninstall_name[0]) result = UninstallerWrite(script);
    payload_run.recording = 0;
    if (!result) return 0;  // the list stays for the retry
    // The list stays until the end (PayloadRemove): DONE and the report read it.
    ProgressShow(0);
    return 1;
}
