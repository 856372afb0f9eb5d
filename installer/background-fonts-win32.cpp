// Win32 side of the background's fonts: font files added to the system for
// the time of the installation, every change announced to all top-level
// windows, and the repaint request of REFRESH.
#include <windows.h>

#include "background.h"
#include "bramble-core.h"
#include "problem.h"

namespace {

int BroadcastFontChange() {
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    return 1;
}

}  // namespace

int FontAdd(const char* path) {
    CheckPointer(path);
    if (LimitedGraphics()) return 1;
    if (AddFontResourceA(path) == 0) {
        DWORD error = GetLastError();
        ShowProblem("The Windows font folder appears to be corrupt, install will continue with limited graphics...",
                    nullptr);
        LogPrintf("Unable to add font resource for '%s' (0x%.8X)\n", path, static_cast<unsigned>(error));
        SetLimitedGraphics(1);
        return 1;
    }
    return BroadcastFontChange();
}

int FontRemove(const char* path) {
    CheckPointer(path);
    if (LimitedGraphics()) return 1;
    if (!RemoveFontResourceA(path)) {
        LogPrintf("Unable to remove font resource for '%s' (0x%.8X)\n", path,
                  static_cast<unsigned>(GetLastError()));
        return 0;
    }
    if (!DeleteFileA(path)) LogPrintf("Non-fatal unable to delete file '%s'\n", path);
    return BroadcastFontChange();
}

int BackgroundInvalidate(ShellWindow window) {
    InvalidateRect(static_cast<HWND>(window), nullptr, TRUE);
    return 1;
}
