// Whole-file reads and writes of the ffs tool.
#include "ffs-file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int FileReadAll(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *reason = std::strerror(errno);
        return 0;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *reason = "read error";
        return 0;
    }
    return 1;
}

namespace {

#ifdef _WIN32

// The file to replace when writing path.
std::string WriteTarget(const std::string& path) { return path; }

// Creates a new file beside path (CREATE_NEW: never one that exists, nor
// through a link planted at its name) and writes bytes into it.
int WriteTemporary(const std::string& path, const std::vector<uint8_t>& bytes, const std::string&,
                   std::string* temporary, std::string* reason) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; attempt++) {
        *temporary = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(GetTickCount() + attempt);
        file = CreateFileA(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *reason = "cannot create a temporary file beside it (error " + std::to_string(GetLastError()) + ")";
        return 0;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, part, &written, nullptr) || written == 0) break;
        done += written;
    }
    bool closed = CloseHandle(file) != 0;
    if (done != bytes.size() || !closed) {
        *reason = "write failed (error " + std::to_string(GetLastError()) + ")";
        DeleteFileA(temporary->c_str());
        return 0;
    }
    return 1;
}

int Replace(const std::string& temporary, const std::string& path, std::string* reason) {
    if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    *reason = "cannot replace the file (error " + std::to_string(GetLastError()) + ")";
    DeleteFileA(temporary.c_str());
    return 0;
}

#else

// The file to replace when writing path: the one a symbolic link names, so
// that the link stays and its target gets the new bytes.
std::string WriteTarget(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Creates a new file beside path with mkstemp (O_EXCL: never one that exists,
// nor through a link planted at its name) and writes bytes into it. It gets
// the permission bits of mode_from when given, else those a new file gets.
int WriteTemporary(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from,
                   std::string* temporary, std::string* reason) {
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int file = mkstemp(name.data());
    if (file < 0) {
        *reason = std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
        return 0;
    }
    *temporary = name.data();
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat source;
    if (!mode_from.empty() && stat(mode_from.c_str(), &source) == 0) mode = source.st_mode & 0777;
    size_t done = 0;
    int saved = 0;
    while (done < bytes.size()) {
        ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            saved = written < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (done == bytes.size() && fchmod(file, mode) != 0) saved = errno;
    if (close(file) != 0 && saved == 0) saved = errno;
    if (done != bytes.size() || saved != 0) {
        *reason = std::string("write failed: ") + std::strerror(saved);
        unlink(temporary->c_str());
        return 0;
    }
    return 1;
}

int Replace(const std::string& temporary, const std::string& path, std::string* reason) {
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return 1;
    *reason = std::string("cannot rename into place: ") + std::strerror(errno);
    unlink(temporary.c_str());
    return 0;
}

#endif

}  // namespace

int FileWriteAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from,
                    std::string* reason) {
    std::string target = WriteTarget(path);
    std::string temporary;
    return WriteTemporary(target, bytes, mode_from, &temporary, reason) && Replace(temporary, target, reason);
}

std::string FileProgramPath() {
    char path[4096];
#ifdef _WIN32
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    return std::string(path, length);
#else
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
    return std::string(path, static_cast<size_t>(length));
#endif
}
