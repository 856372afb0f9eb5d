// Method-2 decode speed as setup.exe gets it: the decoder compiled with the
// small programs' options (bench/unpack/CMakeLists.txt), timed with the
// performance counter over whole decodes (Cmp2Unpack) and over the piece
// interface as the archive reader drives it (Cmp2Begin and Cmp2Continue:
// 256 KB pieces from input presented 128 KB at a time). Each stream's output
// is checked against its original. Not a test:
//   wine build/win32/bench/unpack/unpack_bench.exe RUNS STREAM ORIGINAL [STREAM ORIGINAL...]
// A stream is what "ffs encode --method 2 ORIGINAL STREAM" writes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp2.h"

namespace {

constexpr int kPieceBytes = 256 * 1024;  // the installer's piece (installer/payload-win32.cpp)
constexpr int kInputBytes = 128 * 1024;  // the archive reader's input block (BRAMBLE/ffs.cpp)

using Bytes = std::vector<uint8_t>;

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool Read(const char* path, Bytes* data) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "unpack_bench: cannot read '%s'\n", path);
        return false;
    }
    data->clear();
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) data->insert(data->end(), block, block + n);
    std::fclose(file);
    return true;
}

// One whole decode into out; 1 when the decoder accepted the stream.
int Whole(const Bytes& packed, Bytes* out) {
    return Cmp2Unpack(packed.data(), static_cast<int>(packed.size()), out->data(), static_cast<int>(out->size()));
}

// One decode in pieces into out, the reader's way: the input in blocks of at
// most kInputBytes, unconsumed bytes presented again with the next ones.
int Pieces(const Bytes& packed, Bytes* out) {
    const int stored = static_cast<int>(packed.size());
    int size = 0;
    if (!Cmp2Begin(packed.data(), stored, &size) || size != static_cast<int>(out->size())) return 0;
    int in_index = CMP2_HEADER_SIZE;
    int done = 0;
    while (done < size) {
        int piece = std::min(kPieceBytes, size - done);
        int filled = 0;
        while (filled < piece) {
            int in_length = std::min(kInputBytes, stored - in_index);
            int final = in_index + in_length == stored;
            int consumed = 0, produced = 0;
            if (!Cmp2Continue(packed.data() + in_index, in_length, final, out->data() + done + filled,
                              piece - filled, &consumed, &produced)) {
                return 0;
            }
            if (consumed == 0 && produced == 0 && final) return 0;
            in_index += consumed;
            filled += produced;
        }
        done += piece;
    }
    return 1;
}

struct Rates {
    double best, median;  // MB/s (10^6 bytes per second)
};

// Runs decode runs times; 0 when a run failed or gave other bytes.
template <typename Decode>
bool Time(int runs, const Bytes& packed, const Bytes& original, Decode decode, Rates* rates) {
    std::vector<double> seconds;
    Bytes out(original.size());
    for (int r = 0; r < runs; r++) {
        std::fill(out.begin(), out.end(), 0);
        double start = Now();
        int ok = decode(packed, &out);
        seconds.push_back(Now() - start);
        if (!ok || out != original) return false;
    }
    std::sort(seconds.begin(), seconds.end());
    const double mb = static_cast<double>(original.size()) / 1e6;
    rates->best = mb / seconds.front();
    rates->median = mb / seconds[seconds.size() / 2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: unpack_bench RUNS STREAM ORIGINAL [STREAM ORIGINAL...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    MemoryInit(MEMORY_MAXIMUM, 0);
    Cmp2Init();
    int status = 0;
    std::printf("%-28s %10s %12s %12s %12s %12s\n", "stream", "bytes", "whole best", "whole med", "pieces best",
                "pieces med");
    for (int i = 2; i + 1 < argc; i += 2) {
        Bytes packed, original;
        if (!Read(argv[i], &packed) || !Read(argv[i + 1], &original)) return 1;
        Rates whole{}, pieces{};
        if (!Time(runs, packed, original, Whole, &whole) || !Time(runs, packed, original, Pieces, &pieces)) {
            std::fprintf(stderr, "unpack_bench: '%s' does not decode to '%s'\n", argv[i], argv[i + 1]);
            status = 1;
            continue;
        }
        const char* name = std::strrchr(argv[i], '/');
        name = name != nullptr ? name + 1 : argv[i];
        std::printf("%-28s %10zu %12.1f %12.1f %12.1f %12.1f\n", name, original.size(), whole.best, whole.median,
                    pieces.best, pieces.median);
    }
    Cmp2Remove();
    MemoryRemove();
    return status;
}
