// The ffs tool: packs files into an FFS archive (bare or appended to a setup
// program), lists and extracts entries, encodes and decodes single method-1
// and method-2 streams, and writes the brand text into a setup program.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "bramble-core.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"
#include "ffs-pack.h"
#include "ffs.h"

namespace {

const char USAGE[] =
    "Usage:\n"
    "  ffs pack -o OUT [--stub PROGRAM] [--method stored|1|2|best] [--turbo] [--exact-case] [-C DIR] NAME...\n"
    "  ffs list ARCHIVE\n"
    "  ffs cat ARCHIVE NAME\n"
    "  ffs encode --method 1|2 IN OUT\n"
    "  ffs decode IN OUT\n"
    "  ffs brand PROGRAM TEXT\n"
    "\n"
    "pack     packs the files DIR/NAME (a backslash in NAME reads as a slash) into\n"
    "         the archive OUT under the entry names NAME. With --stub, OUT is\n"
    "         PROGRAM with the archive appended and the trailer behind it.\n"
    "         --method: stored, 1, 2 (the default) or best (per entry, the\n"
    "         smallest of the three). --turbo lets the installer read entries in\n"
    "         stored order without searching. Names are looked up without case\n"
    "         unless --exact-case is given.\n"
    "list     one line per entry: hash, method (stored|1|2), stored size,\n"
    "         decoded size. ARCHIVE may be a bare archive or a setup program.\n"
    "cat      writes the decoded entry NAME to standard output.\n"
    "encode   writes IN as one method-1 or method-2 stream (header included).\n"
    "decode   writes one method-1 or method-2 stream back as its bytes.\n"
    "brand    writes TEXT (at most 79 characters) into the unbranded 80-byte\n"
    "         brand field of a setup program.\n";

// The largest decoded size the tool believes; a bigger one is a damaged header.
constexpr uint32_t MAX_DECODED = 1u << 30;  // bytes

constexpr int BRAND_FIELD_SIZE = 80;  // bytes, terminator included
constexpr char BRAND_MARKER[] = "[BRND42]";

int Fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "ffs: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ffs: %s\n\n%s", problem.c_str(), USAGE);
    return 2;
}

int ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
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

// Writes bytes to path through a temporary file beside it that is renamed
// into place, so that a failure leaves no half-written file. mode_from (if
// given) lends its permission bits, so a branded or packed program stays
// executable.
int WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from = "") {
#ifdef _WIN32
    std::string temporary = path + ".tmp" + std::to_string(_getpid());
#else
    std::string temporary = path + ".tmp" + std::to_string(getpid());
#endif
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return Fail(path, std::string("cannot create ") + temporary + ": " + std::strerror(errno));
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        return Fail(path, std::string("write failed: ") + std::strerror(saved));
    }
#ifdef _WIN32
    (void)mode_from;
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::remove(temporary.c_str());
        return Fail(path, "cannot replace the file (error " + std::to_string(GetLastError()) + ")");
    }
#else
    struct stat source;
    if (!mode_from.empty() && stat(mode_from.c_str(), &source) == 0) chmod(temporary.c_str(), source.st_mode & 0777);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        saved = errno;
        std::remove(temporary.c_str());
        return Fail(path, std::string("cannot rename into place: ") + std::strerror(saved));
    }
#endif
    return 0;
}

const char* MethodName(int method) {
    return method == FFS_METHOD_1 ? "1" : method == FFS_METHOD_2 ? "2" : "stored";
}

// Opens path as an archive, saying why when it is none.
int OpenArchive(const std::string& path) {
    if (FfsInit(path.c_str())) return 1;
    FfsRemove();
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        Fail(path, std::strerror(errno));
    } else {
        std::fclose(probe);
        Fail(path, "not an FFS archive, or its header or directory is damaged");
    }
    return 0;
}

int CommandPack(int argc, char** argv) {
    PackOptions options;
    std::string out, directory, stub_path;
    std::vector<std::string> names;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "-o" && has_value) {
            out = argv[++i];
        } else if (arg == "--stub" && has_value) {
            stub_path = argv[++i];
        } else if (arg == "-C" && has_value) {
            directory = argv[++i];
        } else if (arg == "--method" && has_value) {
            std::string method = argv[++i];
            if (method == "stored") options.method = PACK_STORED;
            else if (method == "1") options.method = PACK_METHOD_1;
            else if (method == "2") options.method = PACK_METHOD_2;
            else if (method == "best") options.method = PACK_BEST;
            else return Usage("unknown method '" + method + "' (stored, 1, 2 or best)");
        } else if (arg == "--turbo") {
            options.turbo = true;
        } else if (arg == "--exact-case") {
            options.exact_case = true;
        } else if (arg == "--") {
            names.insert(names.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("pack: unknown option or missing value: " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (out.empty()) return Usage("pack: -o OUT is required");
    if (names.empty()) return Usage("pack: no NAME given");

    std::string reason;
    if (!stub_path.empty()) {
        options.has_stub = true;
        if (!ReadFile(stub_path, &options.stub, &reason)) return Fail(stub_path, reason);
    }
    std::vector<PackInput> inputs;
    for (const std::string& name : names) {
        std::string path = name;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        if (!directory.empty()) path = directory + "/" + path;
        PackInput input{name, {}};
        if (!ReadFile(path, &input.bytes, &reason)) return Fail(path, reason);
        inputs.push_back(std::move(input));
    }
    std::vector<uint8_t> archive;
    std::vector<PackedEntry> entries;
    if (!PackArchive(inputs, options, &archive, &entries, &reason)) return Fail(out, reason);
    for (const PackedEntry& entry : entries) {
        if (options.method == PACK_STORED && entry.method != FFS_METHOD_STORED) {
            std::fprintf(stderr, "ffs: %s: begins with a stream tag, so it is packed with method 2\n",
                         entry.name.c_str());
        }
    }
    return WriteFileAtomic(out, archive, stub_path);
}

int CommandList(const std::string& path) {
    if (!OpenArchive(path)) return 1;
    const FfsArchive* archive = FfsGetArchive();
    int failures = 0;
    for (uint32_t i = 0; i < archive->count; i++) {
        uint32_t hash = archive->directory[i].hash;
        FfsEntryInfo info;
        if (!FfsInspect(hash, &info)) {
            char subject[32];
            std::snprintf(subject, sizeof subject, "entry %08x", hash);
            Fail(path, std::string(subject) + " is damaged or empty");
            failures++;
            continue;
        }
        std::printf("%08x %s %u %u\n", hash, MethodName(info.method), info.stored_size, info.decoded_size);
    }
    FfsRemove();
    return failures > 0;
}

int CommandCat(const std::string& path, const std::string& name) {
    if (!OpenArchive(path)) return 1;
    uint32_t size = 0;
    int result = 0;
    if (!FfsGetSize(name.c_str(), &size)) {
        result = Fail(path, "no entry '" + name + "', or the entry is damaged");
    } else if (size > MAX_DECODED) {
        result = Fail(path, "entry '" + name + "' claims " + std::to_string(size) + " bytes");
    } else {
        std::vector<uint8_t> buffer(size + 1);
        if (!FfsLoad(name.c_str(), buffer.data(), size)) {
            result = Fail(path, "entry '" + name + "' cannot be read or decoded");
        } else if (std::fwrite(buffer.data(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
            result = Fail("standard output", std::strerror(errno));
        }
    }
    FfsRemove();
    return result;
}

int CommandEncode(int argc, char** argv) {
    if (argc != 4 || std::string(argv[0]) != "--method") return Usage("encode: expected --method 1|2 IN OUT");
    std::string method = argv[1];
    if (method != "1" && method != "2") return Usage("encode: unknown method '" + method + "' (1 or 2)");
    std::vector<uint8_t> bytes, stream;
    std::string reason;
    if (!ReadFile(argv[2], &bytes, &reason)) return Fail(argv[2], reason);
    if (bytes.size() > INT32_MAX) return Fail(argv[2], "larger than 2 GB");
    if (!PackEncode(method == "1" ? FFS_METHOD_1 : FFS_METHOD_2, bytes, &stream)) {
        return Fail(argv[2], "empty file; a stream holds at least one byte");
    }
    return WriteFileAtomic(argv[3], stream);
}

int CommandDecode(const std::string& in, const std::string& out) {
    std::vector<uint8_t> stream;
    std::string reason;
    if (!ReadFile(in, &stream, &reason)) return Fail(in, reason);
    bool one = Cmp1IsPacked(stream.size() >= 4 ? stream.data() : nullptr);
    bool two = Cmp2IsPacked(stream.size() >= 4 ? stream.data() : nullptr);
    if (!one && !two) return Fail(in, "not a compressed stream (no \"FFC!\" or \"FFC@\" tag)");
    if (stream.size() < CMP1_HEADER_SIZE || stream.size() > INT32_MAX) return Fail(in, "stream header cut short");
    int size = 0;
    if (one) Cmp1GetSize(stream.data(), &size);
    else Cmp2GetSize(stream.data(), &size);
    if (size <= 0 || static_cast<uint32_t>(size) > MAX_DECODED) {
        return Fail(in, "damaged header (decoded size " + std::to_string(size) + ")");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int length = static_cast<int>(stream.size());
    int decoded = 0;
    if (one) {
        decoded = Cmp1Unpack(stream.data(), length, bytes.data(), size);
    } else {
        Cmp2Init();
        decoded = Cmp2Unpack(stream.data(), length, bytes.data(), size);
        Cmp2Remove();
    }
    if (!decoded) return Fail(in, "damaged stream, cannot decode");
    return WriteFileAtomic(out, bytes);
}

int CommandBrand(const std::string& path, const std::string& text) {
    if (text.size() >= BRAND_FIELD_SIZE) {
        return Fail(path, "brand text has " + std::to_string(text.size()) + " characters; at most " +
                              std::to_string(BRAND_FIELD_SIZE - 1) + " fit");
    }
    std::vector<uint8_t> program;
    std::string reason;
    if (!ReadFile(path, &program, &reason)) return Fail(path, reason);
    // The field as built: the marker, spaces, and one zero byte at its end.
    std::string field(BRAND_MARKER);
    field.resize(BRAND_FIELD_SIZE - 1, ' ');
    field.push_back('\0');
    auto found = std::search(program.begin(), program.end(), field.begin(), field.end());
    if (found == program.end()) return Fail(path, "no unbranded brand field (\"[BRND42]\" and 71 spaces)");
    std::fill(found, found + BRAND_FIELD_SIZE, uint8_t{0});
    std::copy(text.begin(), text.end(), found);
    return WriteFileAtomic(path, program, path);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    MemoryInit(MEMORY_MAXIMUM, 0);
    int rest = argc - 2;
    char** args = argv + 2;
    if (command == "pack") return CommandPack(rest, args);
    if (command == "list" && rest == 1) return CommandList(args[0]);
    if (command == "cat" && rest == 2) return CommandCat(args[0], args[1]);
    if (command == "encode") return CommandEncode(rest, args);
    if (command == "decode" && rest == 2) return CommandDecode(args[0], args[1]);
    if (command == "brand" && rest == 2) return CommandBrand(args[0], args[1]);
    return Usage("unknown command or wrong number of arguments: " + command);
}
