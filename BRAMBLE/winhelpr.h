// Registry and window helpers of the installer (Win32 only): registry keys
// addressed by small root codes and values enumerated with the library's own
// type codes, owners of a COM interface pointer and of a loaded library,
// window centring, a message pump that leaves the quit request
// queued, progress-bar and dialog-item helpers, the shell's folder browser and
// the system folders, always with backslashes and a final backslash.
#pragma once

#include <windows.h>

// ---- Registry ---------------------------------------------------------------

// Root codes; any other code means HKEY_CURRENT_USER.
enum : int {
    ROOT_CURRENT_USER = 1,
    ROOT_DYN_DATA = 2,
    ROOT_PERFORMANCE_DATA = 3,
    ROOT_LOCAL_MACHINE = 4,
    ROOT_CLASSES_ROOT = 5,
    ROOT_CURRENT_CONFIG = 6,
};

// Value type codes of RegistryEnumValue; every registry type not listed here
// (REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ, ...) reads as VALUE_BINARY.
enum : int {
    VALUE_BINARY = 1,
    VALUE_STRING = 2,
    VALUE_DWORD = 3,
    VALUE_DWORD_BIG_ENDIAN = 4,
};

// Size of the name and data buffers RegistryFindValue enumerates with, and of
// the text it delivers.
constexpr int REGISTRY_VALUE_SIZE = 160;

// The predefined key of a root code.
HKEY RegistryRoot(int root);

// Opens an existing key with full access. *key is 0 first; on failure it stays
// 0, "Registry Open failed on '%s'(0x%.8X)\n" is logged and the result is 0.
int RegistryOpen(HKEY* key, int root, const char* path);

// Creates the key, or opens it when it exists (full access, non-volatile).
// Failure leaves *key 0 and returns 0 without a message.
int RegistryCreate(HKEY* key, int root, const char* path);

// Closes the key and sets *key to 0. Returns 1.
int RegistryClose(HKEY* key);

// 1 when the key opens (a missing key also logs the RegistryOpen line).
int RegistryExists(int root, const char* path);

// Sets name to the REG_SZ text, terminator included. 1 exactly on success.
int RegistrySetString(HKEY key, const char* name, const char* text);

// Reads value number index (0-based, the system's order) into name (name_size
// bytes) and data (data_size bytes); *data_length receives the data's length
// and *type its VALUE_ code. 0 on any system error: no more values, or a name
// or data longer than its buffer. An unlisted type logs
// "Unsupported type 0x%.8X (%d)\n" and reads as VALUE_BINARY.
int RegistryEnumValue(HKEY key, int index, char* name, int name_size, void* data, int data_size,
                      int* data_length, int* type);

// Finds the value named exactly name (letter case counts) by enumerating from
// index 0, and copies its data as text into text (REGISTRY_VALUE_SIZE bytes;
// data that holds no terminator is cut there). 0 as soon as the enumeration
// fails, which includes a value before it whose name or data does not fit.
int RegistryFindValue(HKEY key, const char* name, char* text);

// Owns one open key: closes it when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        if (this != &other) {
            Close();
            key_ = other.key_;
            other.key_ = nullptr;
        }
        return *this;
    }

    HKEY* Out() { Close(); return &key_; }  // for RegistryOpen and RegistryCreate
    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }
    void Close() { if (key_) RegistryClose(&key_); }

private:
    HKEY key_ = nullptr;
};

// ---- COM ---------------------------------------------------------------------

// Owns one COM interface pointer: releases it when it goes out of scope, when
// it is moved over, and before Out() hands out its address for a new one.
template <class T>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() { Release(); }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ComPointer(ComPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComPointer& operator=(ComPointer&& other) noexcept {
        if (this != &other) {
            Release();
            pointer_ = other.pointer_;
            other.pointer_ = nullptr;
        }
        return *this;
    }

    T** Out() { Release(); return &pointer_; }  // for the Get... functions that deliver T*
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }  // for CoCreateInstance, QueryInterface
    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }

private:
    void Release() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }

    T* pointer_ = nullptr;
};

// ---- Libraries ---------------------------------------------------------------

// Owns one loaded library: frees it when it goes out of scope or is moved over.
class Library {
public:
    explicit Library(HMODULE module = nullptr) : module_(module) {}
    ~Library() { Free(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
    Library& operator=(Library&& other) noexcept {
        if (this != &other) {
            Free();
            module_ = other.module_;
            other.module_ = nullptr;
        }
        return *this;
    }

    HMODULE Get() const { return module_; }

private:
    void Free() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

    HMODULE module_;
};

// ---- Windows, dialogs and controls -------------------------------------------

// Centres window over parent's window rectangle (the desktop when parent is
// 0); a window larger than its parent sticks out equally on both sides.
int WindowCentre(HWND window, HWND parent);

// Moves the window's top-left corner to x, y without resizing or reordering.
int WindowMove(HWND window, int x, int y);

// Dispatches the thread's waiting messages until the queue is empty or the
// next message is WM_CLOSE or WM_QUIT, which stays queued for the main loop.
int PumpMessages();

// Progress bars run from 0 to 1000: one step is a tenth of a percent.
constexpr int PROGRESS_RANGE = 1000;

// Sets the bar's position to 0 and its range to 0..PROGRESS_RANGE.
int ProgressBarInit(HWND dialog, int control);

// Sets the position to percent * 10, truncated and held within the range.
int ProgressBarSet(HWND dialog, int control, double percent);
// The bar position (0..PROGRESS_RANGE) that ProgressBarSet gives percent.
int ProgressBarSteps(double percent);

int DialogItemGetText(HWND dialog, int control, char* buffer, int size);

// Sets the text, limits the edit control to limit characters and selects all.
int DialogItemSetText(HWND dialog, int control, const char* text, int limit);

LRESULT DialogItemSend(HWND dialog, int control, UINT message, WPARAM wparam, LPARAM lparam);

// Size of the path buffer BrowseForFolder needs: MAX_PATH characters, the
// appended backslash and the terminator.
constexpr int BROWSE_PATH_SIZE = MAX_PATH + 2;

// Lets the user pick a folder below path (below My Computer when path is
// empty or unknown). On 1, path holds the chosen folder with a final
// backslash; 0 on cancel, on a choice without a file-system path, or when the
// shell fails.
int BrowseForFolder(HWND owner, const char* title, char* path);

// Centres the browser over its parent once it is initialised; always 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM parameter, LPARAM data);

// ---- Libraries loaded at run time --------------------------------------------

// Restricts the process's DLL search to the system folder, so that a DLL
// planted beside the program (a download folder holds anything a web page
// dropped there) is never loaded in place of a system one: through
// SetDefaultDllDirectories, looked up at run time since systems before
// Windows 8 without its update lack it; otherwise SetDllDirectory("") takes
// the current folder out of the search. The programs' entry calls it before
// anything else. Returns 1 when the search is restricted to the system
// folder, 0 when only the fallback applied.
int DllSearchRestrict();

// 1 once DllSearchRestrict has restricted the search to the system folder.
int DllSearchRestricted();

// Loads a system DLL by name: through the restricted search (which also
// honours the manifest's side-by-side dependencies, such as version 6 of the
// common controls), or by its full path in the system folder when the search
// could not be restricted. Null on failure, with GetLastError set.
HMODULE SystemLibraryLoad(const char* name);

// Registers every common-control class (progress bars included) through the
// common-controls library loaded at run time (SystemLibraryLoad, after the
// visual styles' uxtheme, which the controls load by name later): the
// programs import only DLLs that the system always takes from its own
// folder. Returns 1, or 0 with a log line when the library or its entry is
// missing (dialogs then lack the progress bar's class).
int WinHelperInit();
// Releases nothing; returns 1.
int WinHelperRemove();

// ---- System folders -------------------------------------------------------------

// Each writes the folder into buffer (size bytes with the terminator) with
// backslashes only and a final backslash, and returns 1. When the system
// delivers nothing (or more than fits) the buffer is left empty and the
// result is 0.
int DirCurrent(char* buffer, int size);
int DirTemp(char* buffer, int size);
int DirWindows(char* buffer, int size);
int DirSystem(char* buffer, int size);

// The directory of the running program, from argument 0 of the command line:
// cut after its last backslash, or after a drive's colon (C:setup.exe gives
// C:\). A bare program name gives the directory the system loaded it from.
int DirProgram(char* buffer, int size);

// Turns every '/' into '\' in place. Returns 1.
int PathSlashes(char* path);

// PathSlashes, then a backslash appended unless the path already ends with
// one; the path must have room for it. An empty path stays empty.
int PathFinishDirectory(char* path);
