// POSIX side of the platform module: a recursive pthread mutex, the fatal box
// and the console echo on standard error, the command line rebuilt from
// /proc/self/cmdline, file sizes through stat.
#include "platform.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Constant-initialised, so that a hook set by another file's static
// initialiser is not undone when this file's turn comes.
struct PlatformState {
    PlatformFatalBoxHook box_hook = nullptr;  // replaces the box when set
    const std::string* command_line = nullptr;  // built on first use, kept for good
};
constinit PlatformState platform;

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0) return;  // a broken stderr is not worth a report
        text += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

PlatformLockHandle PlatformLockCreate() {
    auto* mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (!mutex) return nullptr;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int failed = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (failed) {
        std::free(mutex);
        return nullptr;
    }
    return mutex;
}

void PlatformLockTake(PlatformLockHandle lock) {
    if (lock) pthread_mutex_lock(static_cast<pthread_mutex_t*>(lock));
}

// A release by a thread that does not hold the lock fails with EPERM and
// changes nothing, as ReleaseMutex does on Windows.
void PlatformLockRelease(PlatformLockHandle lock) {
    if (lock) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock));
}

void PlatformLockClose(PlatformLockHandle lock) {
    if (!lock) return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(lock));
    std::free(lock);
}

void PlatformFatalBox(const char* text, const char* caption) {
    if (platform.box_hook) {
        platform.box_hook(text, caption);
        return;
    }
    std::string box = std::string(caption) + "\n" + text;
    if (box.empty() || box.back() != '\n') box += '\n';
    WriteAll(STDERR_FILENO, box.data(), box.size());
}

PlatformFatalBoxHook PlatformSetFatalBoxHook(PlatformFatalBoxHook hook) {
    PlatformFatalBoxHook previous = platform.box_hook;
    platform.box_hook = hook;
    return previous;
}

// Standard error is the console; there is no title to set.
int PlatformConsoleOpen(const char*) { return 1; }

void PlatformConsoleWrite(const char* text, int length) {
    if (length > 0) WriteAll(STDERR_FILENO, text, static_cast<size_t>(length));
}

// Arguments are joined with one space; an argument that is empty or holds a
// blank or tab is written in double quotes, so that FindArg and GetArg split
// the text back into the same arguments.
const char* PlatformCommandLine() {
    if (platform.command_line) return platform.command_line->c_str();
    auto* built = new std::string;
    platform.command_line = built;
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file) return built->c_str();
    std::string raw;
    char chunk[512];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) raw.append(chunk, got);
    std::fclose(file);

    std::string& line = *built;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        std::string argument = raw.substr(start, end - start);
        if (!line.empty()) line += ' ';
        if (argument.empty() || argument.find_first_of(" \t") != std::string::npos)
            line += '"' + argument + '"';
        else
            line += argument;
        start = end + 1;
    }
    return line.c_str();
}

long long PlatformFileSize(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}
