// POSIX side of the shell services: the temporary, current and program
// directories, message boxes written to standard error, and no windows.
#include "platform-shell.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ShellState {
    ShellBoxHook box_hook = nullptr;  // replaces every box when set
    char private_folder[4096];        // with its slash; "" when none is made
    int cleanup_registered;           // 1 once the removal at exit is registered
};
ShellState shell;

void RemovePrivateAtExit() { ShellPrivateFolderRemove(); }

// Copies length bytes of path into buffer and ends it with '/'; 0 with an
// empty buffer when the path is empty or does not fit.
int FinishFolder(const char* path, size_t length, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = '\0';
    if (length == 0) return 0;
    bool slash = path[length - 1] == '/';
    size_t need = length + (slash ? 0 : 1) + 1;
    if (need > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, path, length);
    if (!slash) buffer[length++] = '/';
    buffer[length] = '\0';
    return 1;
}

}  // namespace

int ShellFolder(ShellFolderId folder, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    switch (folder) {
    case SHELL_FOLDER_TEMP: {
        const char* temp = std::getenv("TMPDIR");
        if (!temp || !*temp) temp = "/tmp";
        return FinishFolder(temp, std::strlen(temp), buffer, size);
    }
    case SHELL_FOLDER_CURRENT: {
        char path[4096];
        if (!getcwd(path, sizeof path)) return 0;
        return FinishFolder(path, std::strlen(path), buffer, size);
    }
    case SHELL_FOLDER_PROGRAM: {
        char path[4096];
        ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0) return 0;
        path[length] = '\0';
        const char* slash = std::strrchr(path, '/');
        if (!slash) return 0;
        return FinishFolder(path, static_cast<size_t>(slash - path + 1), buffer, size);
    }
    case SHELL_FOLDER_PRIVATE:
        return ShellPrivateFolder(buffer, size);
    case SHELL_FOLDER_SYSTEM:
    case SHELL_FOLDER_WINDOWS:
        return 0;
    }
    return 0;
}

// mkdtemp makes the folder with a random name and mode 0700, failing rather
// than taking over anything that exists.
int ShellPrivateFolder(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!shell.private_folder[0]) {
        char temp[4096 - 32];
        if (!ShellFolder(SHELL_FOLDER_TEMP, temp, sizeof temp)) return 0;
        char path[sizeof shell.private_folder - 1];
        std::snprintf(path, sizeof path, "%sbramble-XXXXXX", temp);
        if (!mkdtemp(path)) return 0;
        std::snprintf(shell.private_folder, sizeof shell.private_folder, "%s/", path);
        if (!shell.cleanup_registered) shell.cleanup_registered = std::atexit(RemovePrivateAtExit) == 0;
    }
    if (std::strlen(shell.private_folder) >= static_cast<size_t>(size)) return 0;
    std::strcpy(buffer, shell.private_folder);
    return 1;
}

int ShellPrivateFolderRemove() {
    if (!shell.private_folder[0]) return 1;
    if (DIR* folder = opendir(shell.private_folder)) {
        while (dirent* entry = readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            std::string path = std::string(shell.private_folder) + entry->d_name;
            unlink(path.c_str());
        }
        closedir(folder);
    }
    int removed = rmdir(shell.private_folder) == 0;
    shell.private_folder[0] = '\0';
    return removed;
}

int ShellBox(ShellWindow, const char* text, const char* caption, unsigned style) {
    if (shell.box_hook) return shell.box_hook(text, caption, style);
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    return style == SHELL_BOX_YES_NO ? SHELL_ANSWER_YES : SHELL_ANSWER_OK;
}

ShellBoxHook ShellSetBoxHook(ShellBoxHook hook) {
    ShellBoxHook previous = shell.box_hook;
    shell.box_hook = hook;
    return previous;
}

int ShellWindowDestroy(ShellWindow) { return 0; }
