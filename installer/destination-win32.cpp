// The destination dialog (template 1001) and the free space of a drive. The
// dialog proposes install_dir below the base directory (or the path a former
// installation recorded), lets the user type or browse, shows the space texts
// and checks the choice before install_path takes it.
#include "destination-win32.h"

#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "problem.h"
#include "registration.h"
#include "winhelpr.h"

namespace {

// Template and controls of the destination dialog.
enum : int {
    IDD_DESTINATION = 1001,
    IDC_DESTINATION_PATH = 1009,
    IDC_DESTINATION_BROWSE = 1010,
    IDC_SPACE_FREE = 1011,
    IDC_SPACE_USED = 1012,
    IDC_SPACE_AFTER = 1013,
    IDC_DESTINATION_PROMPT = 1015,
};

// Size of each space text buffer, terminator included; FormatSpace cuts its text to 79 characters
// and the same value bounds what DialogItemSetText writes.
constexpr int kSpaceTextLimit = 80;  // characters of each space text
constexpr const char* kCaption = "Installation Directory...";
constexpr const char* kDefaultPrompt = "Please select the destination directory...";
constexpr const char* kDriveMissing = "The drive you have selected cannot be located.";
constexpr const char* kDriveFull = "The drive you have selected does not have enough free space.";
constexpr const char* kPathTooLong = "The directory you have selected has too long a path.";

// DestinationSetUnattended fills this and HandleInstallPath reads it. Zero-filled means the dialog
// is shown.
struct DestinationState {
    int unattended = 0;                          // no dialog: the checks answer themselves
    char unattended_path[DESTINATION_PATH_SIZE] = {};  // the path given, or empty for the proposal
    int unattended_too_long = 0;                  // the path given does not fit the dialog's limit
};
DestinationState destination;

using DiskFreeSpaceEx = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The proposal: install_dir below the base directory, or what a former
// installation recorded under registry_path. path holds DESTINATION_PATH_SIZE.
void DestinationProposal(const Script* script, char* path) {
    // A recorded path wins over the proposal. An expanded install_dir that does not fit leaves
    // path empty unless a recorded path follows.
    char expanded[EXPAND_PATH_SIZE];
    ExpandPath(script, script->install_dir, expanded);
    StrCopy(path, "");
    if (StrLen(expanded) < DESTINATION_PATH_SIZE) StrCopy(path, expanded);
    char recorded[DESTINATION_PATH_SIZE];
    if (InstallPathRead(script, recorded, DESTINATION_PATH_SIZE)) StrCopy(path, recorded);
}

// The checks of Continue: a readable drive with enough space. Shows the
// refusal and returns 0 when the path does not qualify.
int DestinationAcceptable(const Script* script, const char* path) {
    // The drive is checked first, then the space. Both are in kilobytes: with 500,000k free and an
    // install_size of 600,000, the kDriveFull box is shown and 0 returned.
    int32_t free_kb = 0;
    if (!DiskFreeKb(&free_kb, path)) {
        ShowProblem(kDriveMissing, nullptr);
        return 0;
    }
    if (free_kb < script->install_size) {
        ShowProblem(kDriveFull, nullptr);
        return 0;
    }
    return 1;
}

// The typed path with a final backslash in path (DESTINATION_PATH_SIZE
// bytes); 0 when the backslash does not fit.
int DestinationFinish(char* path) {
    // An empty path becomes a lone backslash. With room for N characters (DESTINATION_PATH_SIZE -
    // 1), a path of N - 1 characters without a backslash returns 0, and one of N - 2 grows to N.
    int length = StrLen(path);
    if (length > 0 && path[length - 1] == '\\') return 1;
    if (length + 1 > DESTINATION_PATH_SIZE - 1) return 0;
    StrAppend(path, "\\");
    return 1;
}

// "1,234k" into text (kSpaceTextLimit bytes).
void FormatSpace(int32_t kb, char* text) {
    char number[THOUSANDS_TEXT_SIZE];
    FormatThousands(kb, number);
    std::snprintf(text, kSpaceTextLimit, "%sk", number);
}

// The script pointer that DialogInit stored under DWLP_USER; WM_COMMAND handlers rely on it.
Script* DialogScript(HWND dialog) { return reinterpret_cast<Script*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

void DialogInit(HWND dialog, Script* script) {
    // Stored before anything else, so every later command message finds the script. The prompt
    // shown is script->text, which HandleInstallPath read from the command's arguments.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(script));
    SetWindowTextA(dialog, kCaption);
    char path[DESTINATION_PATH_SIZE];
    DestinationProposal(script, path);
    DialogItemSetText(dialog, IDC_DESTINATION_PATH, path, DESTINATION_PATH_SIZE - 1);
    DialogItemSetText(dialog, IDC_DESTINATION_PROMPT, script->text, SCRIPT_FIELD_SIZE - 1);
    FreeSpaceUpdate(dialog, path, script->install_size);
    WindowCentre(dialog, nullptr);
}

void DialogBrowse(HWND dialog, Script* script) {
    char path[BROWSE_PATH_SIZE] = "";
    if (!BrowseForFolder(dialog, script->text, path)) {
        LogPrintf("Canceled Path selection\n");
        return;
    }
    // DestinationMerge combines the browsed folder with install_dir inside path's limit. On
    // failure the field and install_path keep their values.
    if (!DestinationMerge(path, DESTINATION_PATH_SIZE, script->install_dir)) {
        LogPrintf("Browsed path too long: '%s' + '%s'\n", path, script->install_dir);
        ShowProblem(kPathTooLong, nullptr);
        return;
    }
    DialogItemSetText(dialog, IDC_DESTINATION_PATH, path, DESTINATION_PATH_SIZE - 1);
    FreeSpaceUpdate(dialog, path, script->install_size);
    // install_path takes the browsed path at once, before Continue; Continue overwrites it with
    // the field's text.
    StrCopy(script->install_path, path);
}

void DialogContinue(HWND dialog, Script* script) {
    char path[DESTINATION_PATH_SIZE];
    // The field's text is what counts, whether typed or put there by Browse.
    DialogItemGetText(dialog, IDC_DESTINATION_PATH, path, DESTINATION_PATH_SIZE);
    if (!DestinationFinish(path)) {
        ShowProblem(kPathTooLong, nullptr);
        return;
    }
    // DestinationAcceptable shows its own refusal, and the dialog stays open for another choice.
    if (!DestinationAcceptable(script, path)) return;
    // The product name and the path both fit: 159 + 143 + the question.
    char question[SCRIPT_FIELD_SIZE + DESTINATION_PATH_SIZE + 32];
    std::snprintf(question, sizeof question, "Install %s into %s?", script->product_name, path);
    // A No answer leaves the dialog open without touching install_path.
    if (!AskYesNo(question, kCaption)) return;
    StrCopy(script->install_path, path);
    // lparam 1 becomes the dialog's result through WM_CLOSE and EndDialog, so DirectoryDialogRun
    // returns 1. Cancel sends lparam 0 instead.
    SendMessageA(dialog, WM_CLOSE, 1, 1);
}

}  // namespace

// Both path fields are reset on every call, so a path from an earlier call never lingers. A
// negative answer from DestinationDirSwitch is taken as too long.
int DestinationSetUnattended(int unattended, const char* command_line) {
    destination.unattended = unattended;
    destination.unattended_path[0] = '\0';
    destination.unattended_too_long = 0;
    if (!unattended || !command_line) return 1;
    destination.unattended_too_long = DestinationDirSwitch(command_line, destination.unattended_path) < 0;
    return 1;
}

// The space needed is written first, so it shows even when the drive cannot be read; then both
// other texts read "n/a". Example: 1,000k free and 1,200k needed gives "Not enough space" after
// installation.
int FreeSpaceUpdate(HWND dialog, const char* path, int32_t size_kb) {
    CheckPointer(path);
    char text[kSpaceTextLimit];
    FormatSpace(size_kb, text);
    DialogItemSetText(dialog, IDC_SPACE_USED, text, kSpaceTextLimit);
    int32_t free_kb = 0;
    if (!DiskFreeKb(&free_kb, path)) {
        DialogItemSetText(dialog, IDC_SPACE_FREE, "n/a", kSpaceTextLimit);
        DialogItemSetText(dialog, IDC_SPACE_AFTER, "n/a", kSpaceTextLimit);
        return 0;
    }
    FormatSpace(free_kb, text);
    DialogItemSetText(dialog, IDC_SPACE_FREE, text, kSpaceTextLimit);
    if (size_kb > free_kb)
        StrCopy(text, "Not enough space");
    else
        FormatSpace(free_kb - size_kb, text);
    DialogItemSetText(dialog, IDC_SPACE_AFTER, text, kSpaceTextLimit);
    return 1;
}

int DiskFreeKb(int32_t* free_kb, const char* path) {
    CheckPointer(free_kb);
    CheckPointer(path);
    *free_kb = 0;
    // KERNEL32 is loaded here so that GetDiskFreeSpaceExA can be looked up by name rather than
    // linked.
    Library kernel(LoadLibraryA("KERNEL32.DLL"));
    if (!kernel.Get()) {
        LogPrintf("Unable to load library KERNEL32.DLL (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    // Handle values below 32 are also taken as failure.
    if (reinterpret_cast<uintptr_t>(kernel.Get()) < 32) {
        LogPrintf("Failed to load KERNEL32.DLL (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    // The drive root is a copy: the caller's path is never written.
    char root[4] = {};
    // At most the first three characters are copied, so "C:\Apps\" gives the root "C:\". A shorter
    // path gives a shorter root.
    for (int i = 0; i < 3 && path[i]; ++i) root[i] = path[i];

    int found = 0;
    auto extended = reinterpret_cast<DiskFreeSpaceEx>(
        reinterpret_cast<void*>(GetProcAddress(kernel.Get(), "GetDiskFreeSpaceExA")));
    // The extended call reports the bytes free to the calling user. Where it is missing, the free
    // space is computed from sectors, bytes per sector and free clusters.
    if (extended) {
        ULARGE_INTEGER caller = {}, total = {}, total_free = {};
        if (extended(root, &caller, &total, &total_free)) {
            *free_kb = DiskKbFromBytes(caller.QuadPart);
            LogPrintf("Free Space Ex : %dk %dk %dk\n", static_cast<int>(*free_kb),
                      static_cast<int>(DiskKbFromBytes(total.QuadPart)),
                      static_cast<int>(DiskKbFromBytes(total_free.QuadPart)));
            found = 1;
        }
    } else {
        DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
        if (GetDiskFreeSpaceA(root, &sectors, &bytes, &free_clusters, &clusters)) {
            *free_kb = DiskKbFromClusters(sectors, bytes, free_clusters);
            LogPrintf("Free Space    : %dk %d %d %d %d\n", static_cast<int>(*free_kb), static_cast<int>(sectors),
                      static_cast<int>(bytes), static_cast<int>(free_clusters), static_cast<int>(clusters));
            found = 1;
        }
    }
    return found;
}

// EndDialog takes the low 16 bits of WM_CLOSE's lparam as the result: 1 from Continue, 0 from
// Cancel.
INT_PTR CALLBACK DirectoryDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        DialogInit(dialog, reinterpret_cast<Script*>(lparam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_DESTINATION_BROWSE: DialogBrowse(dialog, DialogScript(dialog)); return TRUE;
        case IDOK: DialogContinue(dialog, DialogScript(dialog)); return TRUE;
        case IDCANCEL: SendMessageA(dialog, WM_CLOSE, 2, 0); return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<short>(lparam));
        return TRUE;
    }
    return FALSE;
}

int DirectoryDialogRun(Script* script) {
    CheckPointer(script);
    // The dialog is modal over script->window, and the script reaches WM_INITDIALOG as lparam.
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DESTINATION),
                                     static_cast<HWND>(script->window), DirectoryDialogProc,
                                     reinterpret_cast<LPARAM>(script));
    // -1 means the dialog could not be created; only Continue's result of 1 counts as a choice.
    if (result == -1) {
        LogPrintf("Unable to show the destination dialog (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    return result == 1;
}

// The handler for the destination command. It reads the rest of the line as the prompt, and a
// prompt of fewer than 4 characters gets the default text.
int HandleInstallPath(Script* script, const char* arguments, int* consumed) {
    CheckPointer(script);
    ArgReadLine(arguments, script->text, consumed);
    if (StrLen(script->text) < 4) StrCopy(script->text, kDefaultPrompt);

    // The base directory: "Program Files\" on the system drive; on drive C
    // when the system does not name its folder, rather than a relative path.
    char drive[EXPAND_PATH_SIZE];
    if (!DirSystem(drive, sizeof drive)) {
        LogPrintf("Unable to find the system folder (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        StrCopy(drive, "C:\\");
    }
    // The folder is cut to its first three characters, so "C:\Windows" gives "C:\" and the
    // fallback "C:\Program Files\". That fallback stays in install_path when the dialog is
    // cancelled or the unattended checks fail.
    drive[StrLen(drive) > 3 ? 3 : StrLen(drive)] = '\0';  // the root of the system drive
    std::snprintf(script->install_path, sizeof script->install_path, "%sProgram Files\\", drive);

    int result = 0;
    if (!destination.unattended) {
        result = DirectoryDialogRun(script);
    } else {
        char path[DESTINATION_PATH_SIZE];
        // A given path that is too long fails the command and does not fall back to the proposal.
        if (destination.unattended_too_long) {
            LogPrintf("Destination too long (%d characters fit)\n", DESTINATION_PATH_SIZE - 1);
        } else {
            if (destination.unattended_path[0])
                StrCopy(path, destination.unattended_path);
            else
                DestinationProposal(script, path);
            if (!DestinationFinish(path)) {
                LogPrintf("Destination too long (%d characters fit)\n", DESTINATION_PATH_SIZE - 1);
            } else if (DestinationAcceptable(script, path)) {
                LogPrintf("Install %s into %s\n", script->product_name, path);
                StrCopy(script->install_path, path);
                result = 1;
            }
        }
    }
    // The prompt is cleared on every way out, whether the result is 1 or 0.
    script->text[0] = '\0';
    // 0 fails the command, as the CommandHandler contract says.
    return result;
}
