// The ffs tool: packs files into an FFS archive (bare or appended to a setup
// program), lists and extracts entries, encodes and decodes single method-1
// and method-2 streams, and writes the brand text into a setup program; for
// the author, checks a script, builds a setup program from it and previews
// its screen (ffs-check, ffs-build, ffs-preview).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "bramble-core.h"
#include "brand-field.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"
#include "ffs-build.h"
#include "ffs-check.h"
#include "ffs-extract.h"
#include "ffs-file.h"
#include "ffs-help.h"
#include "ffs-list.h"
#include "ffs-pack.h"
#ifdef FFS_PREVIEW
#include "ffs-preview.h"
#endif
#include "ffs-usage.h"
#include "ffs.h"

namespace {

// The general usage text. Usage prints it on standard error after a problem, and main prints it on
// standard output for --help when no command-specific text applies; UsageText appends the size
// limits to it. The "2 %" margin stated for best is pinned by the static_assert below, so the text
// cannot silently drift from PACK_BEST_METHOD_1_MARGIN.
const char USAGE[] =
    "Usage:\n"
    "  ffs pack -o OUT [--stub PROGRAM] [--method stored|1|2|best] [--turbo] [--exact-case] [--manifest]\n"
    "           [-C DIR] NAME...\n"
    "  ffs list [--hashes] ARCHIVE\n"
    "  ffs cat ARCHIVE NAME\n"
    "  ffs extract ARCHIVE [-o DIR] [NAME...]\n"
    "  ffs encode --method 1|2 IN OUT\n"
    "  ffs decode IN OUT\n"
    "  ffs brand PROGRAM TEXT\n"
    "  ffs verify ARCHIVE\n"
    "  ffs check [-C DIR] install.dat\n"
    "  ffs build [-C DIR] [--stub PROGRAM] [--method stored|1|2|best] [--brand TEXT] -o OUT install.dat\n"
    "  ffs preview [-C DIR] install.dat -o PNG [--size WxH]\n"
    "  ffs help [KEYWORD]\n"
    "\n"
    "pack     packs the files DIR/NAME (a backslash in NAME reads as a slash) into\n"
    "         the archive OUT under the entry names NAME. With --stub, OUT is\n"
    "         PROGRAM with the archive appended and the trailer behind it.\n"
    "         --method: stored, 1, 2 or best (per entry: method 1 where its\n"
    "         stream is at most 2 % larger than method 2's, since it decodes\n"
    "         about five times faster, else method 2; stored where that is no\n"
    "         larger); by default 2, or stored where 2 would be larger.\n"
    "         --turbo lets the installer read entries in stored order without\n"
    "         searching. Names are looked up without case\n"
    "         unless --exact-case is given. --manifest adds the integrity\n"
    "         manifest (the CRC-32 of every entry's stored bytes), which the\n"
    "         installer checks before it writes anything.\n"
    "list     the entries by the names the archive's install.dat gives, with\n"
    "         size, method, stored size and a total; --hashes: one line per\n"
    "         entry, hash, method (stored|1|2), stored size, decoded size.\n"
    "         ARCHIVE may be a bare archive or a setup program.\n"
    "cat      writes the decoded entry NAME to standard output, in pieces.\n"
    "extract  writes the entries NAME (default: all) as files under DIR;\n"
    "         nothing when the archive is damaged.\n"
    "encode   writes IN as one method-1 or method-2 stream (header included).\n"
    "decode   writes one method-1 or method-2 stream back as its bytes.\n"
    "brand    writes TEXT (1 to 79 characters, not beginning with \"[BRND42]\")\n"
    "         into the unbranded 80-byte brand field of a setup program (through\n"
    "         a symbolic link, into the program it names). A signed program is\n"
    "         refused: brand first, then sign.\n"
    "verify   checks every entry's stored bytes against the archive's integrity\n"
    "         manifest; exit code 1 when one differs or the archive has none.\n"
    "check    reads the script as the installer does and reports every problem\n"
    "         as \"install.dat:LINE: message\" on standard error; exit 1 when\n"
    "         there is an error. Files it names are looked for in DIR (default:\n"
    "         the script's folder).\n"
    "build    checks the script, then packs it as install.dat with every file\n"
    "         it names behind the stub (default: the setup.exe built beside\n"
    "         the tool) into OUT; --brand TEXT brands the stub first, as brand\n"
    "         does. Sign OUT afterwards; list, cat and verify read it signed.\n"
    "preview  draws the installer's screen as the script paints it (gradient\n"
    "         and text items, packed fonts) into a PNG; WxH defaults to\n"
    "         1024x768. Linux build only.\n"
    "help     the keywords of install.dat; with KEYWORD, its entry of the\n"
    "         script reference (docs/script.md).\n"
    "\n"
    "ffs COMMAND --help shows a command's own usage and options.\n";

// Prints "ffs: SUBJECT: REASON" on standard error and returns 1, so a command can end with "return
// Fail(...)" and give exit code 1. OpenArchive ignores that value and returns 0, following its own
// convention.
int Fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "ffs: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// Gives FFS_ENTRY_MAXIMUM both in bytes and in MiB. The shift by 20 divides by 1,048,576 and drops
// any remainder, so a limit that is not a whole number of MiB shows in MiB rounded down.
std::string LimitText() {
    return std::to_string(FFS_ENTRY_MAXIMUM) + " bytes (" + std::to_string(FFS_ENTRY_MAXIMUM >> 20) + " MiB)";
}

// Both this file's usage text and the pack help in ffs-usage.cpp spell out a 2 % margin. If
// PACK_BEST_METHOD_1_MARGIN changes, the build stops here until those texts are updated.
static_assert(PACK_BEST_METHOD_1_MARGIN == 2, "the help states best's margin");

// The limits paragraph is built at run time because its two numbers come from
// FFS_ENTRY_FORMAT_MAXIMUM and LimitText. The words "2 GiB - 1" are fixed text and are not derived
// from the constant.
std::string UsageText() {
    return std::string(USAGE) + "\nEntries hold at most " + std::to_string(FFS_ENTRY_FORMAT_MAXIMUM) +
           " bytes (2 GiB - 1), stored or decoded: compressed\nentries state their size as a positive signed "
           "32-bit number. The installer\nwrites payload files in pieces, so this is their limit too; the files "
           "it loads\nwhole (the script, fonts, texts, the uninstaller) and decode's output hold at\nmost " +
           LimitText() + ".\n";
}

// Prints the problem, a blank line and the full usage on standard error. It returns 2, the
// command-line exit code, so argument errors stay distinct from the 1 that Fail returns.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "ffs: %s\n\n%s", problem.c_str(), UsageText().c_str());
    return 2;
}

// ---- Files -------------------------------------------------------------------

bool IsDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory also counts as a directory. A path
    // that cannot be stat'ed gives false, and the read that follows then reports why.
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The directory test comes first so that a directory gets the plain "is a directory" rather than
// whatever FileReadAll would report for it. The result is FileReadAll's own: nonzero when the
// bytes were read.
int ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    if (IsDirectory(path)) {
        *reason = "is a directory";
        return 0;
    }
    return FileReadAll(path, bytes, reason);
}

#ifdef _WIN32

// True when both paths name one existing file (same volume, same file index),
// however they are spelt.
bool SameFile(const std::string& a, const std::string& b) {
    // Opens the file with no access rights and every sharing flag, so the file only needs to
    // exist. FILE_FLAG_BACKUP_SEMANTICS lets the same call open a directory. The handle is closed
    // whether or not the information could be read.
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        bool known = GetFileInformationByHandle(handle, info) != 0;
        CloseHandle(handle);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION one, two;
    // A path that cannot be opened makes the answer false. An output that does not exist yet is
    // therefore never the same file as an input, and b is only examined once a was identified.
    return identify(a, &one) && identify(b, &two) && one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
           one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

#else

// Files are compared by device and inode. A symbolic link, another spelling such as "./a.bin"
// against "a.bin", or a hard link all compare equal. A path that does not exist gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat one, two;
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

#endif

// Writes bytes to path with the tools' one writer (FileWriteAtomic). Returns
// 0, or 1 after saying why.
int WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from = "") {
    // Turns FileWriteAtomic's success value of 1 into exit code 0, and a failure into Fail's 1.
    // mode_from is passed through unchanged: pack passes the stub, brand passes the program
    // itself, and encode and decode pass nothing.
    std::string reason;
    if (!FileWriteAtomic(path, bytes, mode_from, &reason)) return Fail(path, reason);
    return 0;
}

// ---- Commands ----------------------------------------------------------------

// Opens path as an archive, saying why when it is none.
int OpenArchive(const std::string& path) {
    // The result is the reverse of Fail's: 1 when the archive is open, and 0 after a message. On
    // success the caller owns the open archive and must call FfsRemove, as CommandCat does.
    if (IsDirectory(path)) {
        Fail(path, "is a directory, not an archive");
        return 0;
    }
    if (FfsInit(path.c_str())) return 1;
    // The reason is copied before FfsRemove is called, so the message still carries it after the
    // failed open is cleared.
    std::string reason = FfsLastReason();
    FfsRemove();
    // A second plain open separates a file that cannot be opened at all, reported with fopen's
    // errno text, from a file that opens but is not a readable archive.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        Fail(path, std::strerror(errno));
    } else {
        std::fclose(probe);
        Fail(path, "not an FFS archive, or its header or directory is damaged (" + reason + ")");
    }
    return 0;
}

// What "ffs pack" was asked for.
struct PackRequest {
    // Each string stays empty when its option is not given; an empty stub_path means a bare
    // archive. The names keep their command-line order.
    PackOptions options;
    std::string out, directory, stub_path;
    std::vector<std::string> names;
};

// Reads the arguments of "ffs pack". Returns 0, or the exit code after
// saying what is wrong.
int ParsePackArguments(int argc, char** argv, PackRequest* request) {
    // Options and names may be mixed in any order. A value option takes the next argument only
    // when one exists; otherwise it falls through to the unknown-option error. A repeated option
    // keeps its last value, a lone "-" counts as a name, and after "--" every argument is a name,
    // even one starting with '-'.
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "-o" && has_value) {
            request->out = argv[++i];
        } else if (arg == "--stub" && has_value) {
            request->stub_path = argv[++i];
        } else if (arg == "-C" && has_value) {
            request->directory = argv[++i];
        } else if (arg == "--method" && has_value) {
            std::string method = argv[++i];
            PackMethod& chosen = request->options.method;
            if (method == "stored") chosen = PACK_STORED;
            else if (method == "1") chosen = PACK_METHOD_1;
            else if (method == "2") chosen = PACK_METHOD_2;
            else if (method == "best") chosen = PACK_BEST;
            else return Usage("unknown method '" + method + "' (stored, 1, 2 or best)");
        } else if (arg == "--turbo") {
            request->options.turbo = true;
        } else if (arg == "--exact-case") {
            request->options.exact_case = true;
        } else if (arg == "--manifest") {
            request->options.manifest = true;
        } else if (arg == "--") {
            request->names.insert(request->names.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("pack: unknown option or missing value: " + arg);
        } else {
            request->names.push_back(arg);
        }
    }
    // Both checks run only after every argument has been read, so "-o" may come after the names.
    if (request->out.empty()) return Usage("pack: -o OUT is required");
    if (request->names.empty()) return Usage("pack: no NAME given");
    return 0;
}

// Reads the stub and every DIR/NAME, refusing an output that is one of them
// (packing would replace it with the archive made from it). Returns 0, or the
// exit code after saying what is wrong.
int ReadPackInputs(PackRequest* request, std::vector<PackInput>* inputs) {
    // The stub is read first; has_stub is set before the read, but a failed read ends the command
    // anyway. The whole stub is held in options.stub for PackArchive.
    std::string reason;
    if (!request->stub_path.empty()) {
        request->options.has_stub = true;
        if (!ReadFile(request->stub_path, &request->options.stub, &reason)) return Fail(request->stub_path, reason);
        // The comparison runs after the read, so the output is compared with a file known to
        // exist. For example, "ffs pack -o setup.exe --stub setup.exe x" is refused before
        // anything is written.
        if (SameFile(request->out, request->stub_path)) {
            return Fail(request->out, "the output is also the stub (" + request->stub_path + ")");
        }
    }
    for (const std::string& name : request->names) {
        // Only the path that is read has backslashes changed to slashes. The entry name stays as
        // typed: "docs\guide.txt" with -C src reads src/docs/guide.txt but is packed under
        // docs\guide.txt.
        std::string path = name;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        if (!request->directory.empty()) path = request->directory + "/" + path;
        PackInput input{name, {}};
        // The first input that cannot be read, or that is the output itself, ends the command.
        // Inputs read before it are dropped, and nothing is written.
        if (!ReadFile(path, &input.bytes, &reason)) return Fail(path, reason);
        if (SameFile(request->out, path)) return Fail(request->out, "the output is also an input (" + path + ")");
        inputs->push_back(std::move(input));
    }
    return 0;
}

// The steps run in order: parse, read everything, pack in memory, warn, then write. The output
// file is touched only after every earlier step has succeeded.
int CommandPack(int argc, char** argv) {
    PackRequest request;
    std::vector<PackInput> inputs;
    if (int failed = ParsePackArguments(argc, argv, &request)) return failed;
    if (int failed = ReadPackInputs(&request, &inputs)) return failed;
    std::vector<uint8_t> archive;
    std::vector<PackedEntry> entries;
    std::string reason;
    if (!PackArchive(inputs, request.options, &archive, &entries, &reason)) return Fail(request.out, reason);
    for (const PackedEntry& entry : entries) {
        // With --method stored, PackArchive may still return an entry with another method. The
        // message gives the reason: the entry's bytes begin with a stream tag. The entry is packed
        // anyway, so this is a warning and not an error.
        if (request.options.method == PACK_STORED && entry.method != FFS_METHOD_STORED) {
            std::fprintf(stderr, "ffs: %s: begins with a stream tag, so it is packed with method 2\n",
                         entry.name.c_str());
        }
    }
    // The stub path goes in as mode_from; it is empty when no stub was given.
    return WriteFileAtomic(request.out, archive, request.stub_path);
}

int CommandCat(const std::string& path, const std::string& name) {
    // The archive is opened here and released by the FfsRemove at the end on every later path.
    if (!OpenArchive(path)) return 1;
    uint32_t size = 0;
    int result = 0;
    // In pieces, as the installer writes payload files: entries of any size
    // the format holds. A stream found damaged part way fails after the bytes
    // before the damage went out.
    if (!FfsOpenEntry(name.c_str(), &size)) {
        std::string reason = FfsLastReason();
        result = Fail(path, reason.empty() ? "no entry '" + name + "'" : "entry '" + name + "': " + reason);
    } else {
        // One 64 KiB buffer is reused for every piece, so memory use does not grow with the
        // entry's size.
        std::vector<uint8_t> piece(64 * 1024);
        for (;;) {
            uint32_t got = 0;
            if (!FfsReadEntry(piece.data(), static_cast<uint32_t>(piece.size()), &got)) {
                result = Fail(path, "entry '" + name + "' cannot be read or decoded: " + FfsLastReason());
                break;
            }
            // A successful read of zero bytes marks the end of the entry.
            if (got == 0) break;
            if (std::fwrite(piece.data(), 1, got, stdout) != got) {
                result = Fail("standard output", std::strerror(errno));
                break;
            }
        }
        // The flush runs only when everything else succeeded. It makes a write error still sitting
        // in stdout's buffer give exit code 1 instead of being lost at exit.
        if (result == 0 && std::fflush(stdout) != 0) result = Fail("standard output", std::strerror(errno));
    }
    // FfsCloseEntry runs even when FfsOpenEntry failed, so the close step is the same on every
    // path.
    FfsCloseEntry();
    FfsRemove();
    return result;
}

int CommandEncode(int argc, char** argv) {
    // Exactly four arguments in a fixed order: "--method", the method, IN, OUT.
    if (argc != 4 || std::string(argv[0]) != "--method") return Usage("encode: expected --method 1|2 IN OUT");
    std::string method = argv[1];
    if (method != "1" && method != "2") return Usage("encode: unknown method '" + method + "' (1 or 2)");
    std::vector<uint8_t> bytes, stream;
    std::string reason;
    if (!ReadFile(argv[2], &bytes, &reason)) return Fail(argv[2], reason);
    // Anything past INT32_MAX bytes is refused, because a compressed stream states its size as a
    // positive signed 32-bit number.
    if (bytes.size() > INT32_MAX) return Fail(argv[2], "larger than 2 GB");
    // PackEncode returning 0 is reported as an empty input, since a stream must hold at least one
    // byte.
    if (!PackEncode(method == "1" ? FFS_METHOD_1 : FFS_METHOD_2, bytes, &stream)) {
        return Fail(argv[2], "empty file; a stream holds at least one byte");
    }
    return WriteFileAtomic(argv[3], stream);
}

int CommandDecode(const std::string& in, const std::string& out) {
    std::vector<uint8_t> stream;
    std::string reason;
    if (!ReadFile(in, &stream, &reason)) return Fail(in, reason);
    // The tag tests get a pointer only when four bytes exist, so a shorter file is never read past
    // its end.
    bool one = Cmp1IsPacked(stream.size() >= 4 ? stream.data() : nullptr);
    bool two = Cmp2IsPacked(stream.size() >= 4 ? stream.data() : nullptr);
    if (!one && !two) {
        return Fail(in, std::string("not a compressed stream (no \"") + CMP1_TAG + "\" or \"" + CMP2_TAG + "\" tag)");
    }
    // Both methods share one header length, so the single length check below serves either tag.
    static_assert(CMP1_HEADER_SIZE == CMP2_HEADER_SIZE, "one header length for both methods");
    // The header must be complete before GetSize reads it. The INT32_MAX bound lets the length fit
    // the int that the Cmp functions take.
    if (stream.size() < CMP1_HEADER_SIZE || stream.size() > INT32_MAX) return Fail(in, "stream header cut short");
    int size = 0;
    int length = static_cast<int>(stream.size());
    if (one) Cmp1GetSize(stream.data(), &size);
    else Cmp2GetSize(stream.data(), &size);
    // A stated size of zero or less cannot come from a valid stream, so it is refused before
    // anything is allocated.
    if (size <= 0) return Fail(in, "damaged header (decoded size " + std::to_string(size) + ")");
    // Sizes that cannot be real are refused before they are allocated: a
    // method-2 stream cannot decode to more than its coded bytes can hold, and
    // no stream to more than the installer can load.
    if (two && !Cmp2GetSizeChecked(stream.data(), length, &size)) {
        return Fail(in, "header claims " + std::to_string(size) + " bytes; " + std::to_string(length) +
                            " stored bytes decode to at most " + std::to_string(Cmp2LargestSize(length)));
    }
    // size is positive here, so the cast to uint32_t keeps its value. Both checks come before the
    // allocation below, which is sized from the header.
    if (static_cast<uint32_t>(size) > FFS_ENTRY_MAXIMUM) {
        return Fail(in, "header claims " + std::to_string(size) + " bytes; the installer loads at most " +
                            LimitText());
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int decoded = 0;
    if (one) {
        decoded = Cmp1Unpack(stream.data(), length, bytes.data(), size);
    } else {
        // Each method-2 decode is bracketed by Cmp2Init and Cmp2Remove; method 1 needs neither.
        Cmp2Init();
        decoded = Cmp2Unpack(stream.data(), length, bytes.data(), size);
        Cmp2Remove();
    }
    // Unpack returning 0 means failure; OUT is then left untouched.
    if (!decoded) return Fail(in, "damaged stream, cannot decode");
    return WriteFileAtomic(out, bytes);
}

// Writes text into the unbranded field of the program at path (or of the file
// a symbolic link at path names); refuses a signed program (BuildBrand).
int CommandBrand(const std::string& path, const std::string& text) {
    // BuildBrand changes the bytes in memory only, so the program file is rewritten only after
    // branding succeeded. The program's own path is passed as mode_from.
    std::vector<uint8_t> program;
    std::string reason;
    if (!ReadFile(path, &program, &reason)) return Fail(path, reason);
    if (!BuildBrand(&program, text, &reason)) return Fail(path, reason);
    return WriteFileAtomic(path, program, path);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // On Windows, stdout is switched to binary so that cat's bytes pass through unchanged instead
    // of having line endings translated.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    // "--help" or "-h" anywhere after the command wins over running it. For example, "ffs pack -o
    // x --help" prints pack's own text. "ffs --help", or an unknown command, gets the general
    // usage because UsageOfCommand returns null.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            const char* own = i > 1 ? UsageOfCommand(argv[1]) : nullptr;
            std::fputs(own ? own : UsageText().c_str(), stdout);
            return 0;
        }
    }
    // The memory limit is set once, before any command runs.
    MemoryInit(MEMORY_MAXIMUM, 0);
    // rest and args drop the program name and the command word, so every command parses its own
    // arguments from index 0.
    int rest = argc - 2;
    char** args = argv + 2;
    if (command == "pack") return CommandPack(rest, args);
    if (command == "list") return ListCommand(rest, args);
    if (command == "extract") return ExtractCommand(rest, args);
    // cat, decode and brand require exactly two arguments. Any other count falls through to the
    // final Usage and exit code 2.
    if (command == "cat" && rest == 2) return CommandCat(args[0], args[1]);
    if (command == "encode") return CommandEncode(rest, args);
    if (command == "decode" && rest == 2) return CommandDecode(args[0], args[1]);
    if (command == "brand" && rest == 2) return CommandBrand(args[0], args[1]);
    if (command == "verify") return VerifyCommand(rest, args);
    if (command == "check") return CheckCommand(rest, args);
    if (command == "build") return BuildCommand(rest, args);
    if (command == "help") return HelpCommand(rest, args);
    // The preview command is compiled only when FFS_PREVIEW is defined. Without it the command
    // still exists but fails with exit code 1 and says why.
    if (command == "preview") {
#ifdef FFS_PREVIEW
        return PreviewCommand(rest, args);
#else
        return Fail("preview", "no preview in this build of ffs: it needs FreeType and libpng, in the Linux build");
#endif
    }
    return Usage("unknown command or wrong number of arguments: " + command);
}
