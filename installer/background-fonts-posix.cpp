// POSIX side of the background's fonts, an honest minimum for the native
// builds: there is no system font table to add to, so a font counts as added
// once its file is written, and removing it deletes the file. No windows, so
// nothing to repaint.
#include <unistd.h>

#include "background.h"
#include "bramble-core.h"

int FontAdd(const char* path) {
    CheckPointer(path);
    return 1;
}

int FontRemove(const char* path) {
    CheckPointer(path);
    if (LimitedGraphics()) return 1;
    // unlink, never remove(): the path of a slot without a name is the
    // temporary directory itself, which must stay.
    if (unlink(path) != 0) {
        LogPrintf("Unable to remove font resource for '%s' (0x%.8X)\n", path, 0u);
        return 0;
    }
    return 1;
}

int BackgroundInvalidate(ShellWindow) { return 1; }
