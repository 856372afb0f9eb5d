// ffs extract: choose the entries, refuse names that would escape the
// destination, check everything, then write.
#include "ffs-extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "ffs-file.h"
#include "ffs-manifest.h"
#include "ffs-names.h"
#include "ffs.h"

namespace {

// Writes "ffs: subject: reason" to standard error and returns 1, so the caller can return the
// result as the exit code.
int Fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "ffs: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// One entry to write.
struct Item {
    uint32_t hash;
    std::string name;      // as shown in messages
    // Choose creates the item with this left empty, then fills it in through ExtractRelativePath
    // once the name passes its checks.
    std::string relative;  // below the destination, with slashes
    bool unnamed;          // no name maps to it: written under its hash
};

// Reads and decodes the entry into bytes. 1, or 0 with *reason.
int LoadEntry(uint32_t hash, std::vector<uint8_t>* bytes, std::string* reason) {
    FfsEntryInfo info;
    // FfsInspect gives decoded_size, which sizes the buffer before the real load. When the reader
    // logged no reason, the text "empty or not found" is given instead.
    if (!FfsInspect(hash, &info)) {
        *reason = *FfsLastReason() ? FfsLastReason() : "empty or not found";
        return 0;
    }
    bytes->assign(info.decoded_size, 0);
    if (!FfsLoadByHash(hash, bytes->data(), info.decoded_size)) {
        *reason = FfsLastReason();
        return 0;
    }
    return 1;
}

std::string Upper(std::string text) {
    // Only ASCII a to z are raised; bytes of other letters, as in UTF-8, stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Both calls return 0 on success and set errno on failure. The umask narrows the 0777 of the POSIX
// call.
int MakeDirectory(const std::string& path) {
#ifdef _WIN32
    return _mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0777);
#endif
}

// Makes the folders of relative below root (root included). Every part that
// exists must be a real folder: a symbolic link there could lead outside
// root. 1, or 0 with *reason.
int MakeFolders(const std::string& root, const std::string& relative, std::string* reason) {
    struct stat status;
    // root is made only when stat cannot see it, and only one level deep, so its parent must
    // already exist.
    if (stat(root.c_str(), &status) != 0 && MakeDirectory(root) != 0) {
        *reason = "cannot create the folder " + root + ": " + std::strerror(errno);
        return 0;
    }
    // Each slash ends a folder part. For "a/b/c.txt" the loop checks root/a, then root/a/b; the
    // last part, the file itself, is left to the writer.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        std::string path = root + "/" + relative.substr(0, slash);
#ifdef _WIN32
        int found = stat(path.c_str(), &status);
#else
        // lstat reports a symbolic link as a link rather than as its target, so the S_ISDIR test
        // below refuses it. The Windows branch uses stat.
        int found = lstat(path.c_str(), &status);
#endif
        if (found != 0) {
            if (MakeDirectory(path) != 0) {
                *reason = "cannot create the folder " + path + ": " + std::strerror(errno);
                return 0;
            }
        } else if (!S_ISDIR(status.st_mode)) {
            *reason = path + " is not a folder (a link or a file stands there)";
            return 0;
        }
    }
    return 1;
}

// The entries to write: those named on the command line, or all but the
// manifest. Returns 0, or the exit code after saying what is wrong.
int Choose(const std::string& archive, const ArchiveNames& names, const std::vector<std::string>& wanted,
           std::vector<Item>* items) {
    // With no names given, every entry of names.order except the manifest is taken. Unnamed
    // entries are written too, under their 8-digit hex hash.
    if (wanted.empty()) {
        for (uint32_t hash : names.order) {
            std::string name = ArchiveNameOf(names, hash);
            if (name != FFS_MANIFEST_NAME) items->push_back({hash, name, "", names.by_hash.count(hash) == 0});
        }
    } else {
        for (const std::string& name : wanted) {
            uint32_t hash = 0;
            FfsEntry entry;
            // A name that cannot be hashed counts as absent. The first absent name ends the
            // command before any file is written.
            if (!FfsNameHash(name.c_str(), &hash) || !FfsFindEntry(hash, &entry)) {
                return Fail(archive, "no entry '" + name + "'; nothing written");
            }
            items->push_back({hash, name, "", false});
        }
    }
    std::set<std::string> paths;  // upper-cased: one file on a system that ignores case
    for (Item& item : *items) {
        std::string reason;
        if (!ExtractRelativePath(item.name, &item.relative, &reason)) {
            return Fail(archive, "entry '" + item.name + "': " + reason + "; nothing written");
        }
        // The key is upper-cased, so "Read.me" and "READ.ME" collide and the second is refused. A
        // name given twice on the command line is refused the same way.
        if (!paths.insert(Upper(item.relative)).second) {
            return Fail(archive, "entry '" + item.name + "' would be written twice; nothing written");
        }
    }
    return 0;
}

}  // namespace

int ExtractRelativePath(const std::string& name, std::string* relative, std::string* reason) {
    std::string path = name;
    // Backslashes become slashes first, so "..\x" and "\x" fail the same checks as "../x" and
    // "/x".
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) {
        *reason = "an empty name";
        return 0;
    }
    if (path[0] == '/') {
        *reason = "an absolute name would land outside the folder";
        return 0;
    }
    for (char c : path) {
        if (c == ':') {
            *reason = "a name with a drive or stream (':') would land outside the folder";
            return 0;
        }
        // The unsigned cast keeps bytes from 0x80 up, such as UTF-8, from reading as negative and
        // being refused.
        if (static_cast<unsigned char>(c) < 0x20) {
            *reason = "a name with a control character";
            return 0;
        }
    }
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A leading slash is already refused above, so only "a//b" or a trailing "/" reaches this.
        if (part.empty()) {
            *reason = "a name with an empty part ('//' or a '/' at its end)";
            return 0;
        }
        // A part made only of dots and blanks, such as ".", "..", ". ." or " ", is refused; ".x"
        // and "a.b" pass.
        if (part.find_first_not_of(". ") == std::string::npos) {
            *reason = "a name with a '.' or '..' part (dots and blanks only) would land outside the folder";
            return 0;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    *relative = path;
    return 1;
}

int ExtractCommand(int argc, char** argv) {
    std::string archive, folder = ".";
    std::vector<std::string> wanted;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        // "-o" with no value after it falls through to the option branch below and ends with exit
        // code 2.
        if (arg == "-o" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--") {
            wanted.insert(wanted.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ffs: extract: unknown option or missing value: %s\n", arg.c_str());
            return 2;
        } else if (archive.empty()) {
            archive = arg;
        } else {
            wanted.push_back(arg);
        }
    }
    if (archive.empty() || folder.empty()) {
        std::fprintf(stderr, "ffs: extract: no archive given (ffs extract ARCHIVE [-o DIR] [NAME...])\n");
        return 2;
    }
    std::string reason;
    if (!ArchiveOpen(archive, &reason)) return Fail(archive, reason + "; nothing written");
    int result = 0;
    int present = 0;
    ArchiveNames names;
    std::vector<Item> items;
    // Only the result of FfsManifestVerify decides whether to go on. On failure the names are
    // still read, so the reason can name the damaged entry.
    if (!FfsManifestVerify(&present)) {
        std::string why = FfsManifestLastReason();
        ArchiveNamesRead(&names);
        result = Fail(archive, "damaged: " + ArchiveNamedReason(names, why) + "; nothing written");
    } else {
        ArchiveNamesRead(&names);
        result = Choose(archive, names, wanted, &items);
    }
    // Every entry decodes before anything is written.
    std::vector<uint8_t> bytes;
    // In this first pass each entry is decoded and its bytes are dropped, so a damaged entry stops
    // the command while nothing has been written yet.
    for (size_t i = 0; result == 0 && i < items.size(); i++) {
        if (!LoadEntry(items[i].hash, &bytes, &reason)) {
            result = Fail(archive, "entry '" + items[i].name + "' is damaged: " + reason + "; nothing written");
        }
    }
    int unnamed = 0;
    // The second pass decodes each entry again and holds one entry in memory at a time. A failure
    // here stops at that item; files already written stay.
    for (size_t i = 0; result == 0 && i < items.size(); i++) {
        const Item& item = items[i];
        std::string path = folder + "/" + item.relative;
        if (!MakeFolders(folder, item.relative, &reason) || !LoadEntry(item.hash, &bytes, &reason) ||
            !FileWriteAtomic(path, bytes, "", &reason)) {
            result = Fail(path, reason);
            break;
        }
        if (item.unnamed) unnamed++;
    }
    if (result == 0) {
        std::printf("%s: %zu %s written under %s\n", archive.c_str(), items.size(),
                    items.size() == 1 ? "entry" : "entries", folder.c_str());
        if (unnamed) {
            std::printf("%d of them without a name in install.dat, written under their hash\n", unnamed);
        }
    }
    FfsRemove();
    return result;
}
