// ffs list and ffs verify. Both count the entries as ffs build's summary does
// (ArchiveCountText): every directory entry, the manifest among them.
#include "ffs-list.h"

#include <cstdio>
#include <string>

#include "ffs-manifest.h"
#include "ffs-names.h"
#include "ffs.h"

namespace {

// Prints "ffs: subject: reason" to standard error and returns 1 for use as an exit code.
int Fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "ffs: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// Any method other than the two known ones is shown as "stored".
const char* MethodName(int method) {
    return method == FFS_METHOD_1 ? "1" : method == FFS_METHOD_2 ? "2" : "stored";
}

// "46.4%": stored bytes as a share of the decoded ones.
std::string Ratio(uint64_t stored, uint64_t decoded) {
    char text[16];
    // With no decoded bytes the share is 0.0%, which avoids a division by zero. 464 stored of 1000
    // decoded gives "46.4%".
    std::snprintf(text, sizeof text, "%.1f%%", decoded ? 100.0 * static_cast<double>(stored) / decoded : 0.0);
    return text;
}

// "entry 968d9a34 is damaged: REASON", naming the entry where a name maps to it.
std::string Damaged(const ArchiveNames& names, uint32_t hash, const std::string& reason) {
    char subject[40];
    std::snprintf(subject, sizeof subject, "entry %08x", hash);
    std::string name = ArchiveNameOf(names, hash);
    // The name goes in front only when one maps to the hash, since ArchiveNameOf would otherwise
    // repeat the hex digits. An empty reason reads "empty or not found".
    std::string who = names.by_hash.count(hash) ? name + " (" + subject + ")" : subject;
    return who + " is damaged: " + (reason.empty() ? "empty or not found" : reason);
}

// Today's script-readable listing: one line per directory entry.
int ListHashes(const std::string& path) {
    // Goes by the directory itself, in its stored order, without reading install.dat.
    const FfsArchive* archive = FfsGetArchive();
    int failures = 0;
    for (uint32_t i = 0; i < archive->count; i++) {
        uint32_t hash = archive->directory[i].hash;
        FfsEntryInfo info;
        if (!FfsInspect(hash, &info)) {
            // An empty ArchiveNames is passed, so the message names the entry by its hash only.
            Fail(path, Damaged(ArchiveNames(), hash, FfsLastReason()));
            // A damaged entry still gets a line on standard output, so scripts see one line per
            // directory entry.
            std::printf("%08x damaged\n", hash);
            failures++;
            continue;
        }
        std::printf("%08x %s %u %u\n", hash, MethodName(info.method), info.stored_size, info.decoded_size);
    }
    return failures > 0;
}

int ListNames(const std::string& path) {
    ArchiveNames names;
    ArchiveNamesRead(&names);
    // Problems with install.dat, and names it gives that the archive lacks, are only warnings;
    // they do not change the exit code.
    if (!names.script_problem.empty()) {
        std::fprintf(stderr, "ffs: %s: %s; entries without a name are shown by their hash\n", path.c_str(),
                     names.script_problem.c_str());
    }
    for (const std::string& name : names.missing) {
        std::fprintf(stderr, "ffs: %s: warning: install.dat names '%s', which the archive lacks\n", path.c_str(),
                     name.c_str());
    }
    std::printf("%10s  %-6s  %10s  %6s  %s\n", "Size", "Method", "Stored", "Ratio", "Name");
    std::printf("%10s  %6s  %10s  %6s  %s\n", "----------", "------", "----------", "------", "----");
    // The totals are 64-bit so that summing many 32-bit sizes cannot overflow.
    uint64_t decoded = 0, stored = 0;
    int failures = 0;
    for (uint32_t hash : names.order) {
        std::string name = ArchiveNameOf(names, hash);
        if (!names.by_hash.count(hash)) name += " (no name in install.dat)";
        FfsEntryInfo info;
        // A damaged entry gets a row of dashes and is left out of both totals.
        if (!FfsInspect(hash, &info)) {
            Fail(path, Damaged(names, hash, FfsLastReason()));
            std::printf("%10s  %-6s  %10s  %6s  %s\n", "-", "damage", "-", "-", name.c_str());
            failures++;
            continue;
        }
        decoded += info.decoded_size;
        stored += info.stored_size;
        std::printf("%10u  %-6s  %10u  %6s  %s\n", info.decoded_size, MethodName(info.method), info.stored_size,
                    Ratio(info.stored_size, info.decoded_size).c_str(), name.c_str());
    }
    std::printf("%10s  %6s  %10s  %6s  %s\n", "----------", "", "----------", "------", "----");
    // The count comes from the whole directory, damaged entries and the manifest included. 13
    // entries with a manifest read "13 entries (12 files and the integrity manifest)".
    std::string count = ArchiveCountText(FfsGetArchive()->count, names.manifest);
    if (failures) count += ", " + std::to_string(failures) + " damaged and not counted in the sizes";
    std::printf("%10llu  %6s  %10llu  %6s  %s\n", static_cast<unsigned long long>(decoded), "",
                static_cast<unsigned long long>(stored), Ratio(stored, decoded).c_str(), count.c_str());
    return failures > 0;
}

}  // namespace

int ListCommand(int argc, char** argv) {
    bool hashes = false;
    std::string path;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--hashes") hashes = true;
        else if (!path.empty() || (arg.size() > 1 && arg[0] == '-')) {
            std::fprintf(stderr, "ffs: list: unexpected argument '%s' (ffs list [--hashes] ARCHIVE)\n", arg.c_str());
            return 2;
        } else path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "ffs: list: no archive given (ffs list [--hashes] ARCHIVE)\n");
        return 2;
    }
    std::string reason;
    if (!ArchiveOpen(path, &reason)) return Fail(path, reason);
    int result = hashes ? ListHashes(path) : ListNames(path);
    FfsRemove();
    return result;
}

int VerifyCommand(int argc, char** argv) {
    // Exactly one argument, the archive, is accepted; options are not read.
    if (argc != 1) {
        std::fprintf(stderr, "ffs: verify: one archive (ffs verify ARCHIVE)\n");
        return 2;
    }
    std::string path = argv[0], reason;
    if (!ArchiveOpen(path, &reason)) return Fail(path, reason);
    int present = 0;
    // sound tells whether the check passed; present tells whether the archive has a manifest at
    // all.
    int sound = FfsManifestVerify(&present);
    uint32_t entries = FfsGetArchive()->count;
    int result = 0;
    if (!sound) {
        std::string why = FfsManifestLastReason();
        ArchiveNames names;
        ArchiveNamesRead(&names);
        // Names are read only here, to add the damaged entry's name to the reason.
        result = Fail(path, "damaged: " + ArchiveNamedReason(names, why));
    } else if (!present) {
        // A sound archive without a manifest still fails verify, with exit code 1.
        result = Fail(path, "no integrity manifest (packed without --manifest)");
    } else {
        // entries - 1 leaves the manifest out: with 13 directory entries this prints 12 and 13.
        std::printf("%s: %u entries match the manifest, %u entries with the manifest itself\n", path.c_str(),
                    entries - 1, entries);
    }
    // The archive is closed on every path after a successful open.
    FfsRemove();
    return result;
}
