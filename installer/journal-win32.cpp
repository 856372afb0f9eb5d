// The journal on Win32: the copies of replaced files, registry snapshots,
// files in use, undoing in reverse order, and the product's lock.
#include "journal-win32.h"

#include <windows.h>
#include <restartmanager.h>

#include <cstdio>
#include <cstring>

#include "bramble-core.h"
#include "bramble-str.h"
#include "problem.h"
#include "programs-win32.h"
#include "winhelpr.h"

namespace {

// Allocations name this module as the log shows it.
constexpr const char* kJournalFile = "journal.c";

enum JournalKind {
    JOURNAL_FILE_CREATED,   // path: delete it
    JOURNAL_FILE_REPLACED,  // path, copy: move the copy back (attributes: the file's own)
    JOURNAL_FOLDER_CREATED, // path: remove it when empty
    JOURNAL_KEY_CREATED,    // root, path: delete the key when empty
    JOURNAL_KEY_VALUES,     // root, path, values: put back exactly these values
    JOURNAL_COMPONENT,      // path, flag: call the opposite entry point
    JOURNAL_PROGRAM,        // path: started, cannot be undone
};

struct JournalEntry {
    int kind;
    uint32_t hash;                 // of path, letter case folded: a quick first comparison
    int root;                      // registry root code (ROOT_...)
    int flag;                      // file attributes, or 1 for a registered component
    char path[EXPAND_PATH_SIZE];   // file, folder, key or library
    char copy[EXPAND_PATH_SIZE];   // the copy of a replaced file
    uint8_t* values;               // a key's values: name, zero, type, size, data; repeated
    int values_size;               // bytes allocated
    int values_used;               // bytes of values
};

// The private folder that holds the copies of one volume's replaced files.
// The copies go into numbered subfolders of kCopiesPerFolder each: giving a
// file a new name makes the system look through the folder it goes into
// (names compare without case), so a folder of thousands of copies would make
// each move slower than the last.
struct JournalFolder {
    char volume[EXPAND_PATH_SIZE];  // "C:\" or "\\server\share\", as a path starts
    char path[EXPAND_PATH_SIZE];
    int copies;  // copies named in it so far: copy n is path\(n / kCopiesPerFolder)\n
};
constexpr int kJournalFolders = 8;  // volumes a run replaces files on
constexpr int kCopiesPerFolder = 64;

struct JournalState {
    JournalEntry* entries;  // tracked heap, capacity entries
    int count;
    int capacity;
    int* index;   // open addressing on the entries' hashes: entry number + 1, 0 for a free slot
    int index_size;  // slots, a power of two, at least twice the entries
    JournalFolder folders[kJournalFolders];
    int folder_count;
    int silent;   // files in use are replaced at the next restart
    int restart;  // 1 once such a replacement is scheduled
    HANDLE lock;  // the product's lock, held to the end of the process
};
JournalState journal;

// FNV-1a of path with ASCII letters folded to lower case.
uint32_t PathHash(const char* path) {
    uint32_t hash = 2166136261u;
    for (; *path; ++path) {
        unsigned char c = static_cast<unsigned char>(*path);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Enters entry number i into the index.
void JournalIndex(int i) {
    unsigned mask = static_cast<unsigned>(journal.index_size - 1);
    unsigned slot = journal.entries[i].hash & mask;
    while (journal.index[slot]) slot = (slot + 1) & mask;
    journal.index[slot] = i + 1;
}

JournalEntry* JournalAdd(int kind, const char* path) {
    if (2 * (journal.count + 1) > journal.index_size) {
        if (journal.index) MemoryFree(&journal.index, journal.index_size * static_cast<int>(sizeof(int)), kJournalFile, __LINE__);
        journal.index_size = journal.index_size ? journal.index_size * 2 : 64;
        journal.index = static_cast<int*>(
            MemoryAlloc(journal.index_size * static_cast<int>(sizeof(int)), kJournalFile, __LINE__));
        for (int i = 0; i < journal.count; ++i) JournalIndex(i);
    }
    if (journal.count == journal.capacity) {
        int capacity = journal.capacity ? journal.capacity * 2 : 16;
        auto* grown = static_cast<JournalEntry*>(
            MemoryAlloc(capacity * static_cast<int>(sizeof(JournalEntry)), kJournalFile, __LINE__));
        if (journal.count) std::memcpy(grown, journal.entries, journal.count * sizeof(JournalEntry));
        if (journal.entries)
            MemoryFree(&journal.entries, journal.capacity * static_cast<int>(sizeof(JournalEntry)), kJournalFile,
                       __LINE__);
        journal.entries = grown;
        journal.capacity = capacity;
    }
    JournalEntry* entry = &journal.entries[journal.count++];
    *entry = JournalEntry{};
    entry->kind = kind;
    if (StrLen(path) < EXPAND_PATH_SIZE) StrCopy(entry->path, path);
    entry->hash = PathHash(entry->path);
    JournalIndex(journal.count - 1);
    return entry;
}

// The entry of kind for path (and root), when the journal already has one.
// A run writes thousands of files, and each looks here first: through the
// index, a few comparisons of numbers.
const JournalEntry* JournalFind(int kind, int root, const char* path) {
    if (!journal.index) return nullptr;
    uint32_t hash = PathHash(path);
    unsigned mask = static_cast<unsigned>(journal.index_size - 1);
    for (unsigned slot = hash & mask; journal.index[slot]; slot = (slot + 1) & mask) {
        const JournalEntry& entry = journal.entries[journal.index[slot] - 1];
        if (entry.hash == hash && entry.kind == kind && entry.root == root && StrEqualNoCase(entry.path, path))
            return &entry;
    }
    return nullptr;
}

int JournalHasFile(const char* path) {
    return JournalFind(JOURNAL_FILE_CREATED, 0, path) || JournalFind(JOURNAL_FILE_REPLACED, 0, path);
}

// Where path lies, as the journal knows it: 1 directly in a folder this run
// made; 2 in a folder that is not there yet, because this run made the one
// above it but not it; 0 anywhere else. In the first two nothing can be at
// path before this run writes it.
int FolderKnown(const char* path) {
    char folder[EXPAND_PATH_SIZE];
    int cut = -1, above = -1;
    for (int i = 0; path[i] && i < EXPAND_PATH_SIZE - 1; ++i) {
        folder[i] = path[i];
        if (path[i] == '\\') {
            above = cut;
            cut = i;
        }
    }
    if (cut <= 0) return 0;
    folder[cut] = '\0';
    if (JournalFind(JOURNAL_FOLDER_CREATED, 0, folder)) return 1;
    if (above <= 0) return 0;
    folder[above] = '\0';
    return JournalFind(JOURNAL_FOLDER_CREATED, 0, folder) ? 2 : 0;
}

// The start of path that names its volume: "C:\" or "\\server\share\"; empty
// for anything else (a relative path, which the installer does not make).
void VolumeOf(const char* path, char* volume) {
    int length = 0;
    if (path[0] && path[1] == ':' && path[2] == '\\') {
        length = 3;
    } else if (path[0] == '\\' && path[1] == '\\') {
        int slashes = 0;
        for (length = 0; path[length] && slashes < 4; ++length)
            if (path[length] == '\\') ++slashes;
    }
    for (int i = 0; i < length; ++i) volume[i] = path[i];
    volume[length] = '\0';
}

// An entry point looked up at run time, as the type it has.
template <typename Function>
Function Lookup(HMODULE library, const char* name) {
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// 32 bits nobody can guess: the system's random generator where it has one.
uint32_t RandomBits() {
    uint32_t bits = 0;
    using GenRandom = BOOLEAN(WINAPI*)(void*, ULONG);
    auto generate = Lookup<GenRandom>(GetModuleHandleA("advapi32.dll"), "SystemFunction036");
    if (generate && generate(&bits, sizeof bits)) return bits;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.LowPart ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}

// Copies the bytes of from (as many as its size says when the copy starts:
// a device that never ends is not read forever) and its times into the new
// file to. Returns 1 when every byte was copied; on 0 no copy is left.
int CopyBytes(const char* from, const char* to) {
    HANDLE source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return 0;
    HANDLE copy = CreateFileA(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        CloseHandle(source);
        return 0;
    }
    LARGE_INTEGER size = {};
    int copied = GetFileSizeEx(source, &size) != 0;
    char buffer[16384];
    for (LONGLONG left = size.QuadPart; copied && left > 0;) {
        DWORD want = left < LONGLONG(sizeof buffer) ? DWORD(left) : DWORD(sizeof buffer);
        DWORD got = 0, written = 0;
        copied = ReadFile(source, buffer, want, &got, nullptr) && got == want &&
                 WriteFile(copy, buffer, got, &written, nullptr) && written == got;
        left -= got;
    }
    FILETIME created, accessed, modified;
    if (copied && GetFileTime(source, &created, &accessed, &modified)) SetFileTime(copy, &created, &accessed, &modified);
    CloseHandle(source);
    copied &= CloseHandle(copy) != 0;
    if (!copied) DeleteFileA(to);
    return copied;
}

// Whether the file at path holds exactly the bytes of same.
bool FileHolds(const char* path, const JournalBytes& same) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD count = 0;
    bool holds = ReadFile(file, same.scratch, same.size + 1, &count, nullptr) && count == same.size &&
                 std::memcmp(same.scratch, same.bytes, same.size) == 0;
    CloseHandle(file);
    return holds;
}

// The private folder for copies of files on path's volume, made beside path
// on first use: a new folder of an unguessable name (one that already exists
// is never taken, so nobody can prepare it). Returns it, or null (logged).
JournalFolder* CopyFolderFor(const char* path) {
    char volume[EXPAND_PATH_SIZE];
    VolumeOf(path, volume);
    for (int i = 0; i < journal.folder_count; ++i)
        if (StrEqualNoCase(journal.folders[i].volume, volume)) return &journal.folders[i];
    if (journal.folder_count == kJournalFolders) {
        LogPrintf("Too many volumes for the copies of replaced files\n");
        return nullptr;
    }
    JournalFolder* folder = &journal.folders[journal.folder_count];
    char parent[EXPAND_PATH_SIZE];
    StrCopy(parent, path);
    int cut = 0;
    for (int i = 0; parent[i]; ++i)
        if (parent[i] == '\\') cut = i + 1;
    parent[cut] = '\0';
    for (int attempt = 0; attempt < 16; ++attempt) {
        int needed = std::snprintf(folder->path, sizeof folder->path, "%s~rb%.8X%.8X.tmp", parent, RandomBits(),
                                   RandomBits());
        if (needed <= 0 || needed >= EXPAND_PATH_SIZE - 16) break;
        if (CreateDirectoryA(folder->path, nullptr)) {
            SetFileAttributesA(folder->path, FILE_ATTRIBUTE_HIDDEN);
            StrCopy(folder->volume, volume);
            folder->copies = 0;
            ++journal.folder_count;
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    LogPrintf("Unable to make a folder for copies beside '%s' (0x%.8X)\n", path, static_cast<unsigned>(GetLastError()));
    return nullptr;
}

// 1 when a running program holds path so that it cannot be written.
int FileInUse(const char* path) {
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The program holding path, as the Restart Manager names it, into holder
// (size bytes). Looked up at run time: older systems have none. Returns 1
// when a name was found.
int FileHolder(const char* path, char* holder, int size) {
    using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using EndSession = DWORD(WINAPI*)(DWORD);
    HMODULE library = LoadLibraryA("rstrtmgr.dll");
    if (!library) return 0;
    auto start = Lookup<StartSession>(library, "RmStartSession");
    auto add = Lookup<RegisterResources>(library, "RmRegisterResources");
    auto list = Lookup<GetList>(library, "RmGetList");
    auto end = Lookup<EndSession>(library, "RmEndSession");
    int found = 0;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start && add && list && end && start(&session, 0, key) == ERROR_SUCCESS) {
        WCHAR wide[MAX_PATH];
        LPCWSTR files[1] = {wide};
        RM_PROCESS_INFO info[1] = {};
        UINT needed = 0, count = 1;
        DWORD reasons = 0;
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) && add(session, 1, files, 0, nullptr, 0, nullptr) == 0) {
            DWORD result = list(session, &needed, &count, info, &reasons);
            if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && needed > 0 && info[0].strAppName[0]) {
                found = WideCharToMultiByte(CP_ACP, 0, info[0].strAppName, -1, holder, size, nullptr, nullptr) > 0;
            }
        }
        end(session);
    }
    FreeLibrary(library);
    return found;
}

// Interactive: names the file in use and its holder until it is free (1) or
// the user cancels (0).
int WaitUntilFree(const char* path) {
    constexpr unsigned kRetryCancel = 0x05 | 0x30;  // MB_RETRYCANCEL | MB_ICONWARNING
    constexpr int kRetry = 4;                       // IDRETRY
    while (FileInUse(path)) {
        char holder[MAX_PATH] = "another program";
        FileHolder(path, holder, sizeof holder);
        LogPrintf("'%s' is in use by %s\n", path, holder);
        char text[EXPAND_PATH_SIZE + MAX_PATH + 96];
        std::snprintf(text, sizeof text, "'%s' is in use by %s.\n\nClose %s, then choose Retry.", path, holder, holder);
        if (ShellBox(ProblemOwner(), text, "Installation Problem...", kRetryCancel) != kRetry) return 0;
    }
    return 1;
}

// A key's values as JournalEntry::values holds them. Returns 1 with values
// set (null for an empty key), 0 when the key cannot be read.
int KeyValuesRead(HKEY key, uint8_t** values, int* values_size, int* values_used) {
    DWORD count = 0, name_max = 0, data_max = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &name_max, &data_max,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    *values = nullptr;
    *values_size = *values_used = 0;
    if (count == 0) return 1;
    int size = static_cast<int>(count * (name_max + 1 + 8 + data_max));
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(size, kJournalFile, __LINE__));
    int used = 0;
    for (DWORD i = 0; i < count; ++i) {
        auto* name = reinterpret_cast<char*>(buffer + used);
        DWORD name_size = name_max + 1, type = 0, data_size = data_max;
        uint8_t* data = buffer + used + name_max + 1 + 8;
        if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
        // Close up: the name, its zero, type and size, then the data.
        uint8_t* header = buffer + used + name_size + 1;
        std::memmove(header + 8, data, data_size);
        std::memcpy(header, &type, 4);
        std::memcpy(header + 4, &data_size, 4);
        used += static_cast<int>(name_size) + 1 + 8 + static_cast<int>(data_size);
    }
    *values = buffer;
    *values_size = size;
    *values_used = used;
    return 1;
}

// Puts a key back to the values kept: every value now there goes, then the
// kept ones are set again.
int KeyValuesRestore(const JournalEntry& entry) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(RegistryRoot(entry.root), entry.path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        LogPrintf("Unable to open key '%s' to restore it\n", entry.path);
        return 0;
    }
    char name[1024];
    for (;;) {
        DWORD name_size = sizeof name;
        if (RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegDeleteValueA(key, name) != ERROR_SUCCESS) break;
    }
    int restored = 1;
    for (int used = 0; entry.values && used < entry.values_used;) {
        const auto* value_name = reinterpret_cast<const char*>(entry.values + used);
        used += StrLen(value_name) + 1;
        DWORD type = 0, size = 0;
        std::memcpy(&type, entry.values + used, 4);
        std::memcpy(&size, entry.values + used + 4, 4);
        used += 8;
        if (RegSetValueExA(key, value_name, 0, type, entry.values + used, size) != ERROR_SUCCESS) {
            LogPrintf("Unable to restore '%s' in '%s'\n", value_name, entry.path);
            restored = 0;
        }
        used += static_cast<int>(size);
    }
    RegCloseKey(key);
    return restored;
}

int UndoEntry(const JournalEntry& entry, int safe_only) {
    switch (entry.kind) {
    case JOURNAL_FILE_CREATED:
        if (DeleteFileA(entry.path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            return 1;
        break;
    case JOURNAL_FILE_REPLACED:
        SetFileAttributesA(entry.path, FILE_ATTRIBUTE_NORMAL);  // a read-only file is replaced too
        if (MoveFileExA(entry.copy, entry.path, MOVEFILE_REPLACE_EXISTING)) {
            SetFileAttributesA(entry.path, static_cast<DWORD>(entry.flag));
            return 1;
        }
        break;
    case JOURNAL_FOLDER_CREATED:
        // A folder that holds something of the user's stays.
        if (RemoveDirectoryA(entry.path) || GetLastError() == ERROR_FILE_NOT_FOUND) return 1;
        break;
    case JOURNAL_KEY_CREATED:
        if (RegDeleteKeyA(RegistryRoot(entry.root), entry.path) == ERROR_SUCCESS) return 1;
        break;
    case JOURNAL_KEY_VALUES:
        return KeyValuesRestore(entry);
    case JOURNAL_COMPONENT:
        if (safe_only) {
            LogPrintf("Component '%s' left as it is after a memory fault\n", entry.path);
            return 0;
        }
        return ComponentRegister(entry.path, !entry.flag);
    case JOURNAL_PROGRAM:
        LogPrintf("'%s' was started and cannot be undone\n", entry.path);
        return 1;
    }
    LogPrintf("Unable to undo '%s' (0x%.8X)\n", entry.path, static_cast<unsigned>(GetLastError()));
    return 0;
}

// Deletes the copies among every step-th entry of the journal from first on.
void CopiesDelete(int first, int step) {
    for (int i = first; i < journal.count; i += step) {
        const JournalEntry& entry = journal.entries[i];
        if (entry.kind != JOURNAL_FILE_REPLACED || !entry.copy[0]) continue;
        // A read-only copy cannot be deleted as it is.
        if (entry.flag & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(entry.copy, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(entry.copy);
    }
}

DWORD WINAPI CopiesDeleteOdd(void*) {
    CopiesDelete(1, 2);
    return 0;
}

// Deletes the copies left in the private folders and the folders themselves.
// Many copies are deleted by two threads at once: each deletion waits on the
// system more than it works. safe_only: one thread (a process whose memory
// was damaged starts none).
void CopyFoldersRemove(int safe_only) {
    int copies = 0;
    for (int i = 0; i < journal.folder_count; ++i) copies += journal.folders[i].copies;
    HANDLE helper = !safe_only && copies >= kCopiesPerFolder ? CreateThread(nullptr, 0, CopiesDeleteOdd, nullptr, 0, nullptr)
                                                              : nullptr;
    CopiesDelete(0, helper ? 2 : 1);
    if (helper) {
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
    for (int i = 0; i < journal.folder_count; ++i) {
        const JournalFolder& folder = journal.folders[i];
        for (int k = 0; k * kCopiesPerFolder < folder.copies; ++k) {
            char sub[EXPAND_PATH_SIZE];
            std::snprintf(sub, sizeof sub, "%s\\%d", folder.path, k);
            RemoveDirectoryA(sub);
        }
        if (!RemoveDirectoryA(folder.path))
            LogPrintf("Unable to remove '%s' (0x%.8X)\n", folder.path, static_cast<unsigned>(GetLastError()));
    }
    journal.folder_count = 0;
}

void JournalEmpty() {
    for (int i = 0; i < journal.count; ++i) {
        JournalEntry& entry = journal.entries[i];
        if (entry.values) MemoryFree(&entry.values, entry.values_size, kJournalFile, __LINE__);
    }
    if (journal.entries)
        MemoryFree(&journal.entries, journal.capacity * static_cast<int>(sizeof(JournalEntry)), kJournalFile, __LINE__);
    if (journal.index) MemoryFree(&journal.index, journal.index_size * static_cast<int>(sizeof(int)), kJournalFile, __LINE__);
    journal.count = journal.capacity = journal.index_size = 0;
}

}  // namespace

int JournalLockTake(const char* company, const char* product) {
    char name[JOURNAL_LOCK_NAME_SIZE];
    JournalLockName(company, product, name);
    HANDLE lock = CreateMutexA(nullptr, FALSE, name);
    if (lock && GetLastError() == ERROR_ALREADY_EXISTS) {
        LogPrintf("Another installer or uninstaller of %s %s is running\n", company, product);
        CloseHandle(lock);
        return 0;
    }
    if (!lock) LogPrintf("Unable to make the lock '%s' (0x%.8X)\n", name, static_cast<unsigned>(GetLastError()));
    journal.lock = lock;  // released by the system when the process ends
    return 1;
}

void JournalSetSilent(int silent) { journal.silent = silent; }

int JournalFileBefore(const char* path, char* target, int* existed, const JournalBytes* same) {
    CheckPointer(path);
    CheckPointer(target);
    StrCopy(target, path);
    // Nothing was there before in a folder this run made (or is about to
    // make), and not asking spares the system a search of the folder for a
    // name it lacks.
    WIN32_FILE_ATTRIBUTE_DATA found = {};
    DWORD attributes = FolderKnown(path) || !GetFileAttributesExA(path, GetFileExInfoStandard, &found)
                           ? INVALID_FILE_ATTRIBUTES
                           : found.dwFileAttributes;
    if (existed) *existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!JournalHasFile(path)) JournalAdd(JOURNAL_FILE_CREATED, path);
        return 1;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 1;  // the write fails and says so
    // Unchanged (a repair, or an upgrade that leaves this file as it was):
    // no copy to keep, nothing to write and no copy to delete at the end.
    if (same && found.nFileSizeHigh == 0 && found.nFileSizeLow == same->size &&
        !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &&
        FileHolds(path, *same))
        return 2;
    if (JournalHasFile(path)) return 1;  // written by an earlier attempt: its copy is kept already

    // Moved, not copied: the folder is on the same volume, so the old bytes
    // are kept without reading or writing them, and the new file is written
    // afresh in their place. A file that a running program holds cannot be
    // moved: only then is it looked at as a file in use.
    JournalFolder* folder = CopyFolderFor(path);
    JournalEntry copy = {};
    if (folder) {
        int n = folder->copies++;
        std::snprintf(copy.copy, sizeof copy.copy, "%s\\%d", folder->path, n / kCopiesPerFolder);
        if (n % kCopiesPerFolder == 0) CreateDirectoryA(copy.copy, nullptr);  // a failure shows in the move
        std::snprintf(copy.copy, sizeof copy.copy, "%s\\%d\\%d", folder->path, n / kCopiesPerFolder, n);
    }
    if (!folder || !MoveFileExA(path, copy.copy, 0)) {
        DWORD error = GetLastError();
        if (folder && FileInUse(path)) {
            if (!journal.silent) return WaitUntilFree(path) ? JournalFileBefore(path, target, nullptr, same) : 0;
            // Written beside the old one; the new one takes its place at the restart.
            if (std::snprintf(target, EXPAND_PATH_SIZE, "%s.new", path) >= EXPAND_PATH_SIZE) {
                LogPrintf("'%s' is in use and its path too long for a file beside it\n", path);
                return 0;
            }
            if (!JournalHasFile(target)) JournalAdd(JOURNAL_FILE_CREATED, target);
            return 1;
        }
        // Held open by a program that lets others write it: its bytes are copied.
        if (!folder || !CopyBytes(path, copy.copy)) {
            LogPrintf("Unable to keep a copy of '%s' (0x%.8X)\n", path, static_cast<unsigned>(error));
            char text[EXPAND_PATH_SIZE + 96];
            std::snprintf(text, sizeof text, "Unable to keep a copy of '%s': it is left as it is.", path);
            ShowProblem(text, nullptr);
            return 0;
        }
    }
    JournalEntry* entry = JournalAdd(JOURNAL_FILE_REPLACED, path);
    StrCopy(entry->copy, copy.copy);
    entry->flag = static_cast<int>(attributes);
    return 1;
}

int JournalFolderMissing(const char* path) {
    CheckPointer(path);
    return FolderKnown(path) == 2;
}

int JournalFileAfter(const char* path, const char* target) {
    CheckPointer(path);
    CheckPointer(target);
    if (StrEqualNoCase(path, target)) return 1;
    if (!MoveFileExA(target, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LogPrintf("Unable to schedule '%s' to replace '%s' (0x%.8X)\n", target, path,
                  static_cast<unsigned>(GetLastError()));
        return 0;
    }
    LogPrintf("'%s' is in use: it is replaced at the next restart\n", path);
    journal.restart = 1;
    return 1;
}

void JournalFolderCreated(const char* path) {
    CheckPointer(path);
    // Noted without a final backslash, so that every folder is found by one name.
    int length = StrLen(path);
    if (length > 1 && length < EXPAND_PATH_SIZE && path[length - 1] == '\\' && path[length - 2] != ':') {
        char folder[EXPAND_PATH_SIZE];
        StrCopy(folder, path);
        folder[length - 1] = '\0';
        JournalAdd(JOURNAL_FOLDER_CREATED, folder);
        return;
    }
    JournalAdd(JOURNAL_FOLDER_CREATED, path);
}

void JournalRegistryKey(int root, const char* path) {
    CheckPointer(path);
    if (JournalFind(JOURNAL_KEY_VALUES, root, path) || StrLen(path) >= EXPAND_PATH_SIZE) return;
    // Each missing level, from the top: undone from the bottom.
    char level[EXPAND_PATH_SIZE];
    StrCopy(level, path);
    for (int i = 0;; ++i) {
        if (level[i] != '\\' && level[i] != '\0') continue;
        char kept = level[i];
        level[i] = '\0';
        HKEY key = nullptr;
        if (RegOpenKeyExA(RegistryRoot(root), level, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
        } else if (!JournalFind(JOURNAL_KEY_CREATED, root, level)) {
            JournalAdd(JOURNAL_KEY_CREATED, level)->root = root;
        }
        level[i] = kept;
        if (!kept) break;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(RegistryRoot(root), path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;  // made anew
    uint8_t* values = nullptr;
    int values_size = 0, values_used = 0;
    if (KeyValuesRead(key, &values, &values_size, &values_used)) {
        JournalEntry* entry = JournalAdd(JOURNAL_KEY_VALUES, path);
        entry->root = root;
        entry->values = values;
        entry->values_size = values_size;
        entry->values_used = values_used;
    } else {
        LogPrintf("Unable to read key '%s' to keep its values\n", path);
    }
    RegCloseKey(key);
}

void JournalComponent(const char* path, int registered) {
    CheckPointer(path);
    JournalAdd(JOURNAL_COMPONENT, path)->flag = registered;
}

void JournalProgram(const char* file) {
    CheckPointer(file);
    JournalAdd(JOURNAL_PROGRAM, file);
}

int JournalRestartNeeded() { return journal.restart; }

int JournalRollback(int safe_only) {
    if (journal.count == 0 && journal.folder_count == 0) return 1;
    LogPrintf("Rolling back %d changes\n", journal.count);
    // The folders last: a file is noted before the write that makes its folder.
    int undone = 1;
    for (int i = journal.count - 1; i >= 0; --i)
        if (journal.entries[i].kind != JOURNAL_FOLDER_CREATED) undone &= UndoEntry(journal.entries[i], safe_only);
    for (int i = journal.count - 1; i >= 0; --i)
        if (journal.entries[i].kind == JOURNAL_FOLDER_CREATED) undone &= UndoEntry(journal.entries[i], safe_only);
    CopyFoldersRemove(safe_only);
    // A replacement scheduled for the restart would now replace nothing.
    journal.restart = 0;
    if (!safe_only) JournalEmpty();  // a damaged heap is not touched again
    else {
        journal.count = 0;
        journal.index = nullptr;  // left where it is, with the entries
        journal.index_size = 0;
    }
    LogPrintf(undone ? "Rollback complete\n" : "Rollback incomplete\n");
    return undone;
}

int JournalCommit() {
    CopyFoldersRemove(0);
    JournalEmpty();
    return 1;
}
