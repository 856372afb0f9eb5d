// Whole-file reads and writes of the author's commands.
#include "ffs-file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <process.h>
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

int FileWriteAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from,
                    std::string* reason) {
#ifdef _WIN32
    std::string temporary = path + ".tmp" + std::to_string(_getpid());
#else
    std::string temporary = path + ".tmp" + std::to_string(getpid());
#endif
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *reason = "cannot create " + temporary + ": " + std::strerror(errno);
        return 0;
    }
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        *reason = std::string("write failed: ") + std::strerror(saved);
        return 0;
    }
#ifdef _WIN32
    (void)mode_from;
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::remove(temporary.c_str());
        *reason = "cannot replace the file (error " + std::to_string(GetLastError()) + ")";
        return 0;
    }
#else
    struct stat source;
    if (!mode_from.empty() && stat(mode_from.c_str(), &source) == 0) chmod(temporary.c_str(), source.st_mode & 0777);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        saved = errno;
        std::remove(temporary.c_str());
        *reason = std::string("cannot rename into place: ") + std::strerror(saved);
        return 0;
    }
#endif
    return 1;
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
