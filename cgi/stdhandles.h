// The CGI program's whole view of its operating system: the standard input and
// output handles a web server hands over, reading and writing them, moving and
// cutting standard output when it is a file, and the process environment.
// One implementation for POSIX (file descriptors) and one for Win32 (handles).
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
typedef void* CgiHandle;  // a Win32 HANDLE
#else
typedef int CgiHandle;    // a file descriptor
#endif

// The standard input and output handles; failures give handles on which every
// later operation simply fails. Writing to standard output never ends the
// process: on POSIX, CgiStdOutput sets SIGPIPE to be ignored, so that a pipe
// whose reader is gone fails the write instead.
CgiHandle CgiStdInput();
CgiHandle CgiStdOutput();

// Reads up to size bytes. Returns the count read; 0 at the end of the input or
// on a failure, so that a reading loop always ends.
size_t CgiRead(CgiHandle handle, void* buffer, size_t size);

// Writes all bytes, as far as the handle takes them. Failures are not
// reported: a closed or broken standard output loses the text.
void CgiWrite(CgiHandle handle, const void* bytes, size_t size);

// The current position of a seekable handle (a file), or -1 for a pipe,
// a terminal or a socket.
int64_t CgiTell(CgiHandle handle);

// Moves the position of a seekable handle; 0 when the handle cannot seek.
int CgiSeek(CgiHandle handle, int64_t position);

// Cuts a file off at its current position; 0 when the handle is no file.
int CgiTruncate(CgiHandle handle);

// The value of an environment variable, or null when it is not set.
const char* CgiGetEnv(const char* name);
