// Entry names of an open archive, read from its own install.dat.
#include "ffs-names.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "ffs-check.h"
#include "ffs-manifest.h"
#include "ffs.h"

namespace {

// The uninstaller's entry, which every script with UNINSTALL NAME asks for.
constexpr char kUninstallerEntry[] = "uninst.exe";

// 1 when the open archive's directory holds hash.
bool InDirectory(uint32_t hash) {
    FfsEntry entry;
    return FfsFindEntry(hash, &entry) != 0;
}

// Names name's entry when the archive has it and no other name took it.
// Returns 1 when the archive has it.
bool Map(ArchiveNames* names, const std::string& name) {
    uint32_t hash = 0;
    if (!FfsNameHash(name.c_str(), &hash) || !InDirectory(hash)) return false;
    if (names->by_hash.emplace(hash, name).second && name != FFS_MANIFEST_NAME) names->order.push_back(hash);
    return true;
}

// The script text of the open archive. 1, or 0 with *reason.
int LoadScript(std::string* text, std::string* reason) {
    uint32_t size = 0;
    if (!FfsGetSize(CHECK_SCRIPT_ENTRY, &size)) {
        *reason = *FfsLastReason() ? FfsLastReason() : "no install.dat in the archive";
        return 0;
    }
    std::vector<char> buffer(size + 1);
    if (!FfsLoad(CHECK_SCRIPT_ENTRY, buffer.data(), size)) {
        *reason = std::string("install.dat cannot be read: ") + FfsLastReason();
        return 0;
    }
    text->assign(buffer.data(), size);
    return 1;
}

}  // namespace

int ArchiveOpen(const std::string& path, std::string* reason) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *reason = "is a directory, not an archive";
        return 0;
    }
    if (FfsInit(path.c_str())) return 1;
    std::string logged = FfsLastReason();
    FfsRemove();
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        *reason = std::strerror(errno);
        return 0;
    }
    std::fclose(probe);
    *reason = "not an FFS archive, or its header or directory is damaged (" + logged + ")";
    return 0;
}

void ArchiveNamesRead(ArchiveNames* names) {
    *names = ArchiveNames();
    std::string text;
    if (LoadScript(&text, &names->script_problem)) {
        std::vector<std::string> wanted;
        CheckScriptEntryNames(text, &wanted);
        for (const std::string& name : wanted)
            if (!Map(names, name)) names->missing.push_back(name);
    } else {
        Map(names, CHECK_SCRIPT_ENTRY);
    }
    Map(names, kUninstallerEntry);
    names->manifest = Map(names, FFS_MANIFEST_NAME);
    const FfsArchive* archive = FfsGetArchive();
    uint32_t manifest_hash = 0;
    for (uint32_t i = 0; i < archive->count; i++) {
        uint32_t hash = archive->directory[i].hash;
        auto named = names->by_hash.find(hash);
        if (named == names->by_hash.end()) names->order.push_back(hash);
        else if (named->second == FFS_MANIFEST_NAME) manifest_hash = hash;
    }
    if (names->manifest) names->order.push_back(manifest_hash);
}

std::string ArchiveNameOf(const ArchiveNames& names, uint32_t hash) {
    auto named = names.by_hash.find(hash);
    if (named != names.by_hash.end()) return named->second;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// The first hash of an entry of the open archive that reason (a reader's or
// the manifest's log line) writes in hex, e.g. "FFS: Entry 968d9a34 cut
// short". 1 with *hash, or 0 when it names none.
static int ArchiveHashIn(const std::string& reason, uint32_t* hash) {
    size_t at = 0;
    while (at < reason.size()) {
        size_t start = at;
        while (at < reason.size() && std::isalnum(static_cast<unsigned char>(reason[at]))) at++;
        size_t length = at - start;
        bool hex = length > 0 && length <= 8;
        for (size_t i = start; hex && i < at; i++) hex = std::isxdigit(static_cast<unsigned char>(reason[i])) != 0;
        if (hex) {
            uint32_t value = static_cast<uint32_t>(std::strtoul(reason.substr(start, length).c_str(), nullptr, 16));
            if (InDirectory(value)) {
                *hash = value;
                return 1;
            }
        }
        if (at == start) at++;
    }
    return 0;
}

std::string ArchiveNamedReason(const ArchiveNames& names, const std::string& reason) {
    uint32_t hash = 0;
    if (!ArchiveHashIn(reason, &hash) || !names.by_hash.count(hash)) return reason;
    char entry[16];
    std::snprintf(entry, sizeof entry, "%08x", hash);
    return reason + " (entry " + entry + " is " + ArchiveNameOf(names, hash) + ")";
}

std::string ArchiveCountText(uint32_t entries, bool manifest) {
    std::string text = std::to_string(entries) + (entries == 1 ? " entry" : " entries");
    if (manifest && entries > 0) {
        uint32_t files = entries - 1;
        text += " (" + std::to_string(files) + (files == 1 ? " file" : " files") + " and the integrity manifest)";
    }
    return text;
}
