// The standard handles of the CGI program on POSIX: file descriptors 0 and 1.
#include "stdhandles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

CgiHandle CgiStdInput() { return 0; }

// A client that hung up leaves standard output a pipe with no reader, and a
// write to it raises SIGPIPE, which would kill the program and show in the
// server's log as a crash. With the signal ignored the write fails (EPIPE)
// instead, CgiWrite drops the text as it does on any broken handle, and the
// program ends normally: the page is lost either way.
CgiHandle CgiStdOutput() {
    signal(SIGPIPE, SIG_IGN);
    return 1;
}

size_t CgiRead(CgiHandle handle, void* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(handle, buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return 0;
    }
}

void CgiWrite(CgiHandle handle, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t put = write(handle, next, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        next += put;
        size -= static_cast<size_t>(put);
    }
}

int64_t CgiTell(CgiHandle handle) {
    off_t position = lseek(handle, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int CgiSeek(CgiHandle handle, int64_t position) {
    return lseek(handle, static_cast<off_t>(position), SEEK_SET) >= 0 ? 1 : 0;
}

int CgiTruncate(CgiHandle handle) {
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0) return 0;
    return ftruncate(handle, position) == 0 ? 1 : 0;
}

const char* CgiGetEnv(const char* name) { return getenv(name); }
