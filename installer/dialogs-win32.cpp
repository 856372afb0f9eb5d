// The Win32 dialogs: the modal text dialog and the modeless progress window.
// Both procedures are one switch; the text dialog keeps no state after its
// initialisation, the progress window's handle is the module's one record.
#include "dialogs-win32.h"

#include "bramble-core.h"
#include "dialogs.h"
#include "resource.h"
#include "winhelpr.h"

namespace {

// The bar moves at most this often (and always onto its end): each move is a
// repaint and each pump a trip to the window system, and a run of small files
// sets the bar twice per file, far more often than the eye can follow.
constexpr DWORD kProgressInterval = 25;  // milliseconds

struct ProgressState {
    HWND window = nullptr;  // the modeless progress window; 0 until ProgressCreate
    int steps = -1;         // the bar's position as last set; -1: none since shown
    DWORD moved = 0;        // GetTickCount when the bar was last set
};
ProgressState progress;

}  // namespace

INT_PTR CALLBACK TextDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* params = reinterpret_cast<const TextDialogParams*>(lparam);
        SetWindowTextA(dialog, params->title);
        DialogItemSetText(dialog, params->edit_id, params->text, params->size + 10);
        WindowCentre(dialog, nullptr);
        return FALSE;  // no focus set here
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: SendMessageA(dialog, WM_CLOSE, 1, 1); return TRUE;
        case IDCANCEL: SendMessageA(dialog, WM_CLOSE, 2, 0); return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Only the accepting button closes with 1; the close box and the
        // system's own close requests carry 0.
        EndDialog(dialog, static_cast<short>(lparam));
        return TRUE;
    }
    return FALSE;
}

int TextDialogShow(ShellWindow owner, int template_id, const TextDialogParams* params) {
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id),
                                     static_cast<HWND>(owner), TextDialogProc, reinterpret_cast<LPARAM>(params));
    if (result == -1) {
        // Not shown at all: the command fails as on a refusal, and the log says why.
        LogPrintf("Unable to show dialog %d (0x%.8X)\n", template_id, static_cast<unsigned>(GetLastError()));
        return 0;
    }
    return result == 1 ? 1 : 0;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        ProgressBarInit(dialog, IDC_PROGRESS_BAR);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<short>(lparam));
        return TRUE;
    }
    return FALSE;
}

int ProgressCreate(HINSTANCE instance, HWND owner) {
    progress.window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), owner, ProgressDialogProc, 0);
    if (!progress.window) {
        LogPrintf("Unable to create the progress window (0x%.8X)\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    ShowWindow(progress.window, SW_HIDE);
    return 1;
}

int ProgressShow(int show) {
    progress.steps = -1;
    if (!progress.window) return 1;
    if (show) {
        // Over the installer's screen; a script that paints none leaves the
        // main window a point in the corner, and the bar then goes to the
        // middle of the desktop rather than half off it.
        HWND parent = GetParent(progress.window);
        RECT own = {}, over = {};
        GetWindowRect(progress.window, &own);
        GetWindowRect(parent, &over);
        bool fits = over.right - over.left >= own.right - own.left && over.bottom - over.top >= own.bottom - own.top;
        WindowCentre(progress.window, fits ? parent : nullptr);
        ShowWindowAsync(progress.window, SW_SHOW);
    } else {
        ShowWindowAsync(progress.window, SW_HIDE);
    }
    return 1;
}

int ProgressSet(double percent) {
    int steps = ProgressBarSteps(percent);
    DWORD now = GetTickCount();
    bool first = progress.steps < 0;
    bool onto_end = steps == PROGRESS_RANGE && progress.steps != PROGRESS_RANGE;
    if (!first && !onto_end && now - progress.moved < kProgressInterval) return 1;
    if (progress.window && steps != progress.steps) ProgressBarSet(progress.window, IDC_PROGRESS_BAR, percent);
    progress.steps = steps;
    progress.moved = now;
    PumpMessages();
    return 1;
}

int ProgressDestroy() {
    if (progress.window) DestroyWindow(progress.window);
    progress.window = nullptr;
    return 1;
}
