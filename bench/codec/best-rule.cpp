// The measurements behind the rule of "--method best": every file of a tar
// (the corpus's mixed.bin) packed with both methods, each stream decoded and
// timed (CPU time, repeated to at least 2 ms), then, for a range of margins,
// the archive's size and its decode time when method 1 is chosen wherever
// its stream is at most that much larger than method 2's (stored when that is
// no larger than either). Not a test:
//   best_rule [TAR]   (default: the corpus's mixed.bin)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1-encode.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2-encode.h"
#include "ffs-cmp2.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct File {
    size_t size;
    size_t one, two;         // stream sizes
    double one_s, two_s;     // seconds per decode
};

double Seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double DecodeSeconds(int method, const Bytes& stream, size_t size) {
    Bytes out(size);
    int rounds = 0;
    double start = Seconds(), elapsed = 0;
    do {
        int ok = method == 1 ? Cmp1Unpack(stream.data(), static_cast<int>(stream.size()), out.data(),
                                          static_cast<int>(size))
                             : Cmp2Unpack(stream.data(), static_cast<int>(stream.size()), out.data(),
                                          static_cast<int>(size));
        if (!ok) std::abort();
        rounds++;
        elapsed = Seconds() - start;
    } while (elapsed < 0.002);
    return elapsed / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : CODEC_CORPUS_DEFAULT "/mixed.bin";
    std::ifstream in(path, std::ios::binary);
    Bytes tar((std::istreambuf_iterator<char>(in)), {});
    if (tar.empty()) {
        std::fprintf(stderr, "best_rule: cannot read '%s'\n", path.c_str());
        return 1;
    }
    MemoryInit(MEMORY_MAXIMUM, 0);
    Cmp2Init();
    std::vector<File> files;
    for (size_t at = 0; at + 512 <= tar.size();) {
        const char* header = reinterpret_cast<const char*>(&tar[at]);
        if (header[0] == '\0') break;
        size_t size = std::strtoull(std::string(header + 124, 12).c_str(), nullptr, 8);
        char type = header[156];
        at += 512;
        if ((type == '0' || type == '\0') && size > 0) {
            Bytes bytes(tar.begin() + static_cast<long>(at), tar.begin() + static_cast<long>(at + size));
            Bytes one, two;
            Cmp1Pack(bytes.data(), static_cast<int>(size), &one);
            Cmp2Pack(bytes.data(), static_cast<int>(size), &two);
            files.push_back({size, one.size(), two.size(), DecodeSeconds(1, one, size), DecodeSeconds(2, two, size)});
        }
        at += (size + 511) / 512 * 512;
    }
    size_t total = 0;
    for (const File& f : files) total += f.size;
    std::printf("%zu files, %zu bytes\n", files.size(), total);
    std::printf("%8s %12s %10s %10s %12s %10s\n", "margin", "archive", "vs m2", "m1 files", "decode ms", "vs m2");
    const double kMargins[] = {-1, 0, 0.01, 0.02, 0.03, 0.05, 0.08, 0.10, 0.15, 0.20, 0.30, 0.50, 1.0};
    size_t base_size = 0;
    double base_time = 0;
    for (double margin : kMargins) {
        size_t archive = 0, ones = 0;
        double seconds = 0;
        for (const File& f : files) {
            // margin -1: method 2 always (the reference for the ratios).
            bool pick_one = margin >= 0 && f.one <= f.two * (1 + margin);
            size_t stream = pick_one ? f.one : f.two;
            if (f.size <= stream) {  // stored: read, not decoded
                archive += f.size;
                continue;
            }
            archive += stream;
            seconds += pick_one ? f.one_s : f.two_s;
            ones += pick_one;
        }
        if (margin < 0) {
            base_size = archive;
            base_time = seconds;
        }
        std::printf("%7.0f%% %12zu %10.4f %10zu %12.1f %10.3f\n", margin < 0 ? -100.0 : margin * 100, archive,
                    static_cast<double>(archive) / base_size, ones, seconds * 1e3, seconds / base_time);
    }
    Cmp2Remove();
    MemoryRemove();
    return 0;
}
