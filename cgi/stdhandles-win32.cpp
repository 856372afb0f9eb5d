// The standard handles of the CGI program on Windows: the handles the web
// server passed in the start-up information, read through GetStdHandle.
#include "stdhandles.h"

#include <cstdlib>
#include <windows.h>

CgiHandle CgiStdInput() { return GetStdHandle(STD_INPUT_HANDLE); }
CgiHandle CgiStdOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

size_t CgiRead(CgiHandle handle, void* buffer, size_t size) {
    // One ReadFile takes at most 4 GiB; the body is far below that.
    DWORD got = 0;
    DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    // A pipe whose writer has closed fails with ERROR_BROKEN_PIPE, a file at
    // its end succeeds with 0 bytes: both end the reading.
    if (!ReadFile(handle, buffer, want, &got, nullptr)) return 0;
    return got;
}

void CgiWrite(CgiHandle handle, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD put = 0;
        DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
        if (!WriteFile(handle, next, want, &put, nullptr) || put == 0) return;
        next += put;
        size -= put;
    }
}

int64_t CgiTell(CgiHandle handle) {
    // Only disk files have a position; pipes and consoles answer with a type
    // other than FILE_TYPE_DISK (SetFilePointer on them is undefined).
    if (GetFileType(handle) != FILE_TYPE_DISK) return -1;
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return (static_cast<int64_t>(high) << 32) | low;
}

int CgiSeek(CgiHandle handle, int64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(position & 0xffffffff), &high, FILE_BEGIN);
    return low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR ? 0 : 1;
}

int CgiTruncate(CgiHandle handle) { return SetEndOfFile(handle) ? 1 : 0; }

const char* CgiGetEnv(const char* name) { return getenv(name); }
