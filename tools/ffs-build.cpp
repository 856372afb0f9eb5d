// ffs build: check, collect, pack, write. The entries are the ones the
// checker found in the script, so build packs exactly what the installer will
// ask for.
#include "ffs-build.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "brand-field.h"
#include "ffs-check.h"
#include "ffs-file.h"
#include "ffs.h"

namespace {

// Only a regular file counts, so a folder named setup.exe is passed over.
bool IsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    // With no slash the folder is "."; a path like "/ffs" gives an empty folder, so the candidates
    // become "/setup.exe" and so on.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// 12,345,678: byte counts in the summary.
std::string Thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right, every three digits; positions left of an insert do not move.
    // Example: "1234567" takes a comma at 4 ("1234,567"), then at 1 ("1,234,567").
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// One line on the terminal, rewritten before each entry is encoded.
void ShowProgress(void* context, const std::string& name, uint64_t done, uint64_t total) {
    auto* terminal = static_cast<std::FILE*>(context);
    // A zero total shows 0 % instead of dividing by zero.
    int percent = total ? static_cast<int>(done * 100 / total) : 0;
    // "\r" returns to the start of the line and "\033[K" clears it, so each call overwrites the
    // previous name.
    std::fprintf(terminal, "\r\033[Kpacking %3d %%  %s", percent, name.c_str());
    std::fflush(terminal);
}

}  // namespace

std::string BuildDefaultStub(const std::string& tool_path) {
    if (tool_path.empty()) return "";
    std::string folder = Folder(tool_path);
    const std::string candidates[] = {
        folder + "/setup.exe",
        folder + "/../installer/setup.exe",
        folder + "/../../win32/installer/setup.exe",
        folder + "/../share/bramble/setup.exe",  // an installed tool: PREFIX/bin/ffs
    };
    // Candidates are tried in the order listed, and the first regular file wins.
    for (const std::string& candidate : candidates)
        if (IsFile(candidate)) return candidate;
    return "";
}

int BuildStubUnbranded(const std::vector<uint8_t>& program) {
    // The unbranded field is rebuilt exactly (marker, spaces to one short of BRAND_FIELD_SIZE, a
    // zero byte), so any branded field no longer matches.
    std::string field(BRAND_MARKER);
    field.resize(BRAND_FIELD_SIZE - 1, ' ');
    field.push_back('\0');
    return std::search(program.begin(), program.end(), field.begin(), field.end()) != program.end();
}

int BuildProgramSigned(const std::vector<uint8_t>& program) {
    // The whole buffer is searched, and any nonzero result from the finder counts as signed.
    FfsCertificateTable table;
    return FfsFindCertificateTable(program.data(), static_cast<long long>(program.size()),
                                   static_cast<long long>(program.size()), &table);
}

int BuildBrand(std::vector<uint8_t>* program, const std::string& text, std::string* error) {
    if (text.empty()) {
        *error = "the brand text is empty; the field would be lost for good";
        return 0;
    }
    // A text shorter than the marker compares unequal here, so only a true prefix is refused.
    if (text.compare(0, std::strlen(BRAND_MARKER), BRAND_MARKER) == 0) {
        *error = std::string("the brand text begins with ") + BRAND_MARKER +
                 ", so the installer would still take the program as unbranded";
        return 0;
    }
    // The field needs its last byte for the zero, so the text must be shorter than
    // BRAND_FIELD_SIZE.
    if (text.size() >= static_cast<size_t>(BRAND_FIELD_SIZE)) {
        *error = "brand text has " + std::to_string(text.size()) + " characters; at most " +
                 std::to_string(BRAND_FIELD_SIZE - 1) + " fit";
        return 0;
    }
    if (BuildProgramSigned(*program)) {
        *error = "the program is signed, and branding changes signed bytes: brand before signing "
                 "(ffs build --brand TEXT, or ffs brand on the unsigned program), then sign";
        return 0;
    }
    // The field as built: the marker, spaces, and one zero byte at its end.
    std::string field(BRAND_MARKER);
    field.resize(BRAND_FIELD_SIZE - 1, ' ');
    field.push_back('\0');
    auto found = std::search(program->begin(), program->end(), field.begin(), field.end());
    if (found == program->end()) {
        *error = "no unbranded brand field (\"[BRND42]\" and 71 spaces)";
        return 0;
    }
    // The whole field is zeroed before the copy, so the text ends in zeros and the field stops
    // matching the unbranded pattern. Only the first matching field is branded.
    std::fill(found, found + BRAND_FIELD_SIZE, uint8_t{0});
    std::copy(text.begin(), text.end(), found);
    return 1;
}

// Steps run in order: check the script, find and read the stub, refuse a signed one, brand, warn,
// read every entry, pack, write. Nothing reaches options.out before the last step.
int BuildInstaller(const BuildOptions& options, std::FILE* report, BuildSummary* summary, std::string* error) {
    *summary = BuildSummary();
    CheckResult check;
    // On failure *error holds only the reason, so the script path is put in front.
    if (!CheckScriptFile(options.script, options.directory, &check, error)) {
        *error = options.script + ": " + *error;
        return 0;
    }
    // Problems are printed before any refusal, so an author sees every error along with the count.
    CheckPrint(check, options.script, report);
    summary->warnings = check.warnings;
    if (check.errors > 0) {
        *error = options.script + ": " + std::to_string(check.errors) + (check.errors == 1 ? " error" : " errors") +
                 " in the script; nothing written";
        return 0;
    }

    // An explicit --stub wins; otherwise the stub is looked up beside the running tool's path.
    std::string stub_path = options.stub.empty() ? BuildDefaultStub(FileProgramPath()) : options.stub;
    if (stub_path.empty()) {
        *error = "no setup.exe beside the tool; name the stub with --stub PROGRAM";
        return 0;
    }
    PackOptions pack;
    pack.method = options.method;
    pack.has_stub = true;
    pack.manifest = true;  // the installer checks every entry against it before it writes
    if (!FileReadAll(stub_path, &pack.stub, error)) {
        *error = stub_path + ": " + *error;
        return 0;
    }
    summary->stub_bytes = pack.stub.size();
    // This is tested before branding, so a signed stub gets this message about the appended
    // archive. BuildBrand's own signing message is never reached for it.
    if (BuildProgramSigned(pack.stub)) {
        *error = stub_path + ": the stub is signed, and the archive appended to it would break the signature: "
                             "build from the unsigned stub, then sign the setup program";
        return 0;
    }
    // Only the in-memory copy of the stub is branded; the stub file itself is untouched.
    if (!options.brand.empty() && !BuildBrand(&pack.stub, options.brand, error)) {
        *error = stub_path + ": " + *error;
        return 0;
    }
    // This runs after branding, so a successful --brand always clears this warning. It counts as a
    // warning and the build goes on.
    if (check.brand_list && BuildStubUnbranded(pack.stub)) {
        std::fprintf(report,
                     "%s: warning: the script has BRAND LIST and %s is not branded yet: brand the finished "
                     "program with \"ffs brand %s TEXT\", or the installation stops at BRAND LIST\n",
                     options.script.c_str(), stub_path.c_str(), options.out.c_str());
        summary->warnings++;
    }

    std::vector<PackInput> inputs;
    // check.entries starts with the script itself, so it is packed with the listed files. The
    // first file that cannot be read stops the build.
    for (const CheckEntry& entry : check.entries) {
        PackInput input{entry.name, {}};
        if (!FileReadAll(entry.path, &input.bytes, error)) {
            *error = entry.path + ": " + *error;
            return 0;
        }
        inputs.push_back(std::move(input));
    }

    if (options.progress) {
        pack.progress = ShowProgress;
        pack.progress_context = report;
    }
    std::vector<uint8_t> program;
    std::vector<PackedEntry> entries;
    int packed = PackArchive(inputs, pack, &program, &entries, error);
    // The progress line is cleared whether or not packing succeeded, so the error message starts
    // on a clean line.
    if (options.progress) std::fprintf(report, "\r\033[K");
    if (!packed) {
        *error = options.out + ": " + *error;
        return 0;
    }
    // Totals come from PackArchive's own entries, so anything it adds beyond the inputs is counted
    // too.
    for (const PackedEntry& entry : entries) {
        summary->decoded_bytes += entry.decoded_size;
        summary->stored_bytes += entry.stored_size;
    }
    summary->entries = static_cast<int>(entries.size());
    summary->out_bytes = program.size();
    if (!FileWriteAtomic(options.out, program, stub_path, error)) {
        *error = options.out + ": " + *error;
        return 0;
    }
    return 1;
}

// argv starts after "build", so index 0 is already an option or the script.
int BuildCommand(int argc, char** argv) {
    BuildOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // An option with no value after it fails the has_value test and falls to the
        // unknown-option branch; for example, a trailing "-o" reports "missing value".
        bool has_value = i + 1 < argc;
        if (arg == "-o" && has_value) {
            options.out = argv[++i];
        } else if (arg == "-C" && has_value) {
            options.directory = argv[++i];
        } else if (arg == "--stub" && has_value) {
            options.stub = argv[++i];
        } else if (arg == "--brand" && has_value) {
            options.brand = argv[++i];
            if (options.brand.empty()) {
                std::fprintf(stderr, "ffs: build: the brand text is empty\n");
                return 2;
            }
        } else if (arg == "--method" && has_value) {
            std::string method = argv[++i];
            if (method == "stored") options.method = PACK_STORED;
            else if (method == "1") options.method = PACK_METHOD_1;
            else if (method == "2") options.method = PACK_METHOD_2;
            else if (method == "best") options.method = PACK_BEST;
            else {
                std::fprintf(stderr, "ffs: build: unknown method '%s' (stored, 1, 2 or best)\n", method.c_str());
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ffs: build: unknown option or missing value: %s\n", arg.c_str());
            return 2;
        } else if (options.script.empty()) {
            options.script = arg;
        } else {
            std::fprintf(stderr, "ffs: build: one script only (%s)\n", arg.c_str());
            return 2;
        }
    }
    if (options.out.empty() || options.script.empty()) {
        std::fprintf(stderr, "ffs: build: -o OUT and the script are required (ffs build [-C DIR] [--stub PROGRAM] "
                             "[--method M] [--brand TEXT] -o OUT install.dat)\n");
        return 2;
    }
#ifndef _WIN32
    // The progress line is drawn only when standard error is a terminal; on Windows it stays off.
    options.progress = isatty(2) != 0;
#endif

    // The time covers checking, reading, packing and writing.
    auto started = std::chrono::steady_clock::now();
    BuildSummary summary;
    std::string error;
    if (!BuildInstaller(options, stderr, &summary, &error)) {
        std::fprintf(stderr, "ffs: %s\n", error.c_str());
        // Exit code 1 is a failed build; 2 is kept for command-line errors.
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The stored size as a percentage of the decoded size. For example, 1,000,000 bytes decoded
    // and 400,000 stored print as 40.0 %. With nothing decoded it prints 0.
    double ratio = summary.decoded_bytes ? 100.0 * summary.stored_bytes / summary.decoded_bytes : 0.0;
    std::printf("%s: %d entries, %s bytes packed into %s (%.1f %%), %s-byte stub, %s bytes in all; %.2f s\n",
                options.out.c_str(), summary.entries, Thousands(summary.decoded_bytes).c_str(),
                Thousands(summary.stored_bytes).c_str(), ratio, Thousands(summary.stub_bytes).c_str(),
                Thousands(summary.out_bytes).c_str(), seconds);
    return 0;
}
