// Registry and window helpers: thin wrappers over the registry, dialog
// controls, the shell's folder browser and the system folders. They hold no
// state of their own (no open keys, no windows) beyond whether the DLL
// search is restricted.
#include "winhelpr.h"

#include <commctrl.h>
#include <shlobj.h>


#include "bramble-core.h"
#include "bramble-str.h"

namespace {

// How the process loads DLLs at run time (DllSearchRestrict).
struct Libraries {
    int restricted;  // 1: the search is the system folder (and side-by-side assemblies) only
};
Libraries libraries;

// Full access (0xF003F): the installer creates, writes and enumerates.
constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS;

// An item list from the shell, freed through the shell's allocator.
class ItemList {
public:
    explicit ItemList(IMalloc* allocator, LPITEMIDLIST list = nullptr) : allocator_(allocator), list_(list) {}
    ~ItemList() { if (list_) allocator_->Free(list_); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    LPITEMIDLIST* Out() { return &list_; }
    LPITEMIDLIST Get() const { return list_; }

private:
    IMalloc* allocator_;
    LPITEMIDLIST list_;
};

// Ends a folder the system wrote into buffer: length is what the system call
// returned, 0 on failure and the needed size when it did not fit. One byte of
// the buffer was held back for the final backslash.
int FinishSystemFolder(char* buffer, int size, DWORD length) {
    if (length == 0 || length >= static_cast<DWORD>(size - 1)) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return PathFinishDirectory(buffer);
}

// Cuts path after its directory: after the last backslash (kept), or after a
// drive's colon with a backslash added (C:setup.exe gives C:\). Position 0 is
// never examined. 0 when path holds neither, or the drive form does not fit.
int CutAfterDirectory(char* path, int size) {
    for (int i = StrLen(path); i >= 1; --i) {
        if (path[i] == '\\') {
            path[i + 1] = '\0';
            return 1;
        }
        if (path[i] == ':') {
            if (i + 2 >= size) return 0;
            path[i + 1] = '\\';
            path[i + 2] = '\0';
            return 1;
        }
    }
    return 0;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------

HKEY RegistryRoot(int root) {
    switch (root) {
    case ROOT_DYN_DATA: return HKEY_DYN_DATA;
    case ROOT_PERFORMANCE_DATA: return HKEY_PERFORMANCE_DATA;
    case ROOT_LOCAL_MACHINE: return HKEY_LOCAL_MACHINE;
    case ROOT_CLASSES_ROOT: return HKEY_CLASSES_ROOT;
    case ROOT_CURRENT_CONFIG: return HKEY_CURRENT_CONFIG;
    default: return HKEY_CURRENT_USER;  // ROOT_CURRENT_USER and every unknown code
    }
}

int RegistryOpen(HKEY* key, int root, const char* path) {
    CheckPointer(key);
    CheckPointer(path);
    *key = nullptr;
    LONG result = RegOpenKeyExA(RegistryRoot(root), path, 0, kKeyAccess, key);
    if (result != ERROR_SUCCESS) {
        *key = nullptr;
        LogPrintf("Registry Open failed on '%s'(0x%.8X)\n", path, static_cast<unsigned>(result));
        return 0;
    }
    return 1;
}

int RegistryCreate(HKEY* key, int root, const char* path) {
    CheckPointer(key);
    CheckPointer(path);
    *key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExA(RegistryRoot(root), path, 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess,
                                  nullptr, key, &disposition);
    if (result != ERROR_SUCCESS) {
        *key = nullptr;
        return 0;
    }
    return 1;
}

int RegistryClose(HKEY* key) {
    CheckPointer(key);
    if (*key) RegCloseKey(*key);
    *key = nullptr;
    return 1;
}

int RegistryExists(int root, const char* path) {
    HKEY key = nullptr;
    if (!RegistryOpen(&key, root, path)) return 0;
    RegistryClose(&key);
    return 1;
}

int RegistrySetString(HKEY key, const char* name, const char* text) {
    CheckPointer(name);
    CheckPointer(text);
    DWORD length = static_cast<DWORD>(StrLen(text)) + 1;  // with the terminator
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length) == ERROR_SUCCESS;
}

int RegistryEnumValue(HKEY key, int index, char* name, int name_size, void* data, int data_size,
                      int* data_length, int* type) {
    CheckPointer(name);
    CheckPointer(data);
    CheckPointer(data_length);
    CheckPointer(type);
    DWORD name_length = static_cast<DWORD>(name_size);
    DWORD length = static_cast<DWORD>(data_size);
    DWORD system_type = 0;
    LONG result = RegEnumValueA(key, static_cast<DWORD>(index), name, &name_length, nullptr, &system_type,
                                static_cast<BYTE*>(data), &length);
    *data_length = static_cast<int>(length);
    if (result != ERROR_SUCCESS) return 0;
    switch (system_type) {
    case REG_BINARY: *type = VALUE_BINARY; break;
    case REG_SZ: *type = VALUE_STRING; break;
    case REG_DWORD: *type = VALUE_DWORD; break;
    case REG_DWORD_BIG_ENDIAN: *type = VALUE_DWORD_BIG_ENDIAN; break;
    default:
        LogPrintf("Unsupported type 0x%.8X (%d)\n", static_cast<unsigned>(system_type), static_cast<int>(system_type));
        *type = VALUE_BINARY;
        break;
    }
    return 1;
}

int RegistryFindValue(HKEY key, const char* name, char* text) {
    CheckPointer(name);
    CheckPointer(text);
    for (int index = 0;; ++index) {
        char found[REGISTRY_VALUE_SIZE];
        // One byte more than the system is told, always zero: data stored
        // without a terminator still reads as a terminated text.
        char data[REGISTRY_VALUE_SIZE + 1] = {};
        int length = 0;
        int type = 0;
        if (!RegistryEnumValue(key, index, found, sizeof found, data, REGISTRY_VALUE_SIZE, &length, &type)) return 0;
        if (!StrEqual(found, name)) continue;
        data[REGISTRY_VALUE_SIZE - 1] = '\0';  // the text holds 159 characters at most
        StrCopy(text, data);
        return 1;
    }
}

// ---- Windows, dialogs and controls -------------------------------------------

int WindowCentre(HWND window, HWND parent) {
    RECT own = {};
    RECT over = {};
    GetWindowRect(window, &own);
    GetWindowRect(parent ? parent : GetDesktopWindow(), &over);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    // Integer halving rounds toward zero: the odd pixel goes to the right.
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    return WindowMove(window, x, y);
}

int WindowMove(HWND window, int x, int y) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return 1;
}

int PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        // The request that ends the program belongs to the main loop.
        if (message.message == WM_CLOSE || message.message == WM_QUIT) break;
        // Removed with a peek rather than GetMessageA so that the pump can
        // never block, should the queue change while sent messages are handled.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (message.message == WM_CLOSE) {
            PostMessageA(message.hwnd, WM_CLOSE, message.wParam, message.lParam);
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 1;
}

int ProgressBarInit(HWND dialog, int control) {
    SendDlgItemMessageA(dialog, control, PBM_SETPOS, 0, 0);
    SendDlgItemMessageA(dialog, control, PBM_SETRANGE, 0, MAKELPARAM(0, PROGRESS_RANGE));
    return 1;
}

int ProgressBarSteps(double percent) {
    double position = percent * 10.0;
    // Held within the range before the conversion, so that huge values and
    // NaN cannot overflow it; NaN fails the first test and gives 0.
    if (!(position > 0.0)) return 0;
    if (position >= PROGRESS_RANGE) return PROGRESS_RANGE;
    return static_cast<int>(position);  // truncated toward zero
}

int ProgressBarSet(HWND dialog, int control, double percent) {
    SendDlgItemMessageA(dialog, control, PBM_SETPOS, static_cast<WPARAM>(ProgressBarSteps(percent)), 0);
    return 1;
}

int DialogItemGetText(HWND dialog, int control, char* buffer, int size) {
    CheckPointer(buffer);
    GetDlgItemTextA(dialog, control, buffer, size);
    return 1;
}

int DialogItemSetText(HWND dialog, int control, const char* text, int limit) {
    CheckPointer(text);
    SetDlgItemTextA(dialog, control, text);
    SendDlgItemMessageA(dialog, control, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    SendDlgItemMessageA(dialog, control, EM_SETSEL, 0, -1);  // the whole text selected
    return 1;
}

LRESULT DialogItemSend(HWND dialog, int control, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageA(GetDlgItem(dialog, control), message, wparam, lparam);
}

int BrowseForFolder(HWND owner, const char* title, char* path) {
    CheckPointer(title);
    CheckPointer(path);
    ComPointer<IMalloc> allocator;
    if (FAILED(SHGetMalloc(allocator.Out())) || !allocator.Get()) return 0;

    // The browse tree starts at the given folder, or at My Computer.
    ItemList root(allocator.Get());
    if (path[0]) {
        ComPointer<IShellFolder> desktop;
        WCHAR wide[MAX_PATH];
        if (SUCCEEDED(SHGetDesktopFolder(desktop.Out())) && desktop.Get() &&
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, MAX_PATH) > 0) {
            ULONG eaten = 0;
            if (FAILED(desktop->ParseDisplayName(owner, nullptr, wide, &eaten, root.Out(), nullptr)))
                *root.Out() = nullptr;
        }
    }
    if (!root.Get() && FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, root.Out()))) return 0;
    if (!root.Get()) return 0;

    char display[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = root.Get();
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = 0;
    info.lpfn = BrowseCallback;
    ItemList chosen(allocator.Get(), SHBrowseForFolderA(&info));
    if (!chosen.Get()) return 0;  // cancelled

    // A choice without a file-system path (a printer, say) leaves path alone.
    char chosen_path[BROWSE_PATH_SIZE] = {};
    if (!SHGetPathFromIDListA(chosen.Get(), chosen_path)) return 0;
    StrCopy(path, chosen_path);
    return PathFinishDirectory(path);
}

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM) {
    if (message == BFFM_INITIALIZED) {
        // The browser is owned by the owner window; some shells give it a
        // style for which GetParent does not name the owner.
        HWND parent = GetParent(window);
        if (!parent) parent = GetWindow(window, GW_OWNER);
        WindowCentre(window, parent);
    }
    return 0;
}

int DllSearchRestrict() {
    using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");  // always loaded: nothing is searched
    auto set_default = kernel ? reinterpret_cast<SetDefaultDirectories>(reinterpret_cast<void*>(
                                    GetProcAddress(kernel, "SetDefaultDllDirectories")))
                              : nullptr;
    if (set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        libraries.restricted = 1;
        return 1;
    }
    SetDllDirectoryA("");
    return 0;
}

int DllSearchRestricted() { return libraries.restricted; }

HMODULE SystemLibraryLoad(const char* name) {
    CheckPointer(name);
    if (libraries.restricted) return LoadLibraryA(name);
    char path[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + StrLen(name) >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    StrAppend(path, "\\");
    StrAppend(path, name);
    // The DLLs it needs are then looked for in its own folder first.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

int WinHelperInit() {
    using InitControls = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // The visual styles of the common controls live in uxtheme, which they
    // load when they first draw; loaded here first, from the system folder,
    // the name is taken whatever path their own loading would search.
    // Optional: a system without visual styles has none.
    SystemLibraryLoad("uxtheme.dll");
    // Kept loaded for the process's lifetime: its window classes stay registered.
    HMODULE controls_library = SystemLibraryLoad("comctl32.dll");
    auto init = controls_library ? reinterpret_cast<InitControls>(reinterpret_cast<void*>(
                                       GetProcAddress(controls_library, "InitCommonControlsEx")))
                                 : nullptr;
    if (!init) {
        LogPrintf("Unable to load the common controls (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;  // 8
    controls.dwICC = 0x1FFF;            // every class, progress bars included
    init(&controls);
    return 1;
}

int WinHelperRemove() { return 1; }

// ---- System folders -------------------------------------------------------------

int DirCurrent(char* buffer, int size) {
    CheckPointer(buffer);
    if (size < 2) return 0;
    return FinishSystemFolder(buffer, size, GetCurrentDirectoryA(static_cast<DWORD>(size - 1), buffer));
}

int DirTemp(char* buffer, int size) {
    CheckPointer(buffer);
    if (size < 2) return 0;
    return FinishSystemFolder(buffer, size, GetTempPathA(static_cast<DWORD>(size - 1), buffer));
}

int DirWindows(char* buffer, int size) {
    CheckPointer(buffer);
    if (size < 2) return 0;
    return FinishSystemFolder(buffer, size, GetWindowsDirectoryA(buffer, static_cast<UINT>(size - 1)));
}

int DirSystem(char* buffer, int size) {
    CheckPointer(buffer);
    if (size < 2) return 0;
    return FinishSystemFolder(buffer, size, GetSystemDirectoryA(buffer, static_cast<UINT>(size - 1)));
}

int DirProgram(char* buffer, int size) {
    CheckPointer(buffer);
    if (size < 4) return 0;
    if (GetArg(GetCommandLineA(), 0, buffer, size)) {
        PathSlashes(buffer);
        if (CutAfterDirectory(buffer, size)) return 1;
    }
    // A bare program name (found through the search path) says nothing about
    // its directory; the system knows where it loaded the program from.
    DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= static_cast<DWORD>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    PathSlashes(buffer);
    if (CutAfterDirectory(buffer, size)) return 1;
    buffer[0] = '\0';
    return 0;
}

int PathSlashes(char* path) {
    CheckPointer(path);
    for (char* at = path; *at; ++at)
        if (*at == '/') *at = '\\';
    return 1;
}

int PathFinishDirectory(char* path) {
    PathSlashes(path);
    int length = StrLen(path);
    if (length > 0 && path[length - 1] != '\\') {
        path[length] = '\\';
        path[length + 1] = '\0';
    }
    return 1;
}
