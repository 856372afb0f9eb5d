// Packs one file with one method and reports the packed size, the encode and
// decode rates (median of the runs, CPU time, so that a busy machine skews the
// figures less) and whether the decoded bytes match; a fourth argument names a
// file for the stream. "--decode-once STREAM ORIGINAL" decodes a stream
// exactly once inside DecodeOnce and checks it, for
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=DecodeOnce
#include <algorithm>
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

using Bytes = std::vector<uint8_t>;

// Output length comes from out's size, so the caller must size out to the original file; method 2
// picks Cmp2Unpack and any other value picks Cmp1Unpack.
extern "C" __attribute__((noinline)) int DecodeOnce(int method, const Bytes* packed, Bytes* out) {
    int size = static_cast<int>(out->size());
    int length = static_cast<int>(packed->size());
    return method == 2 ? Cmp2Unpack(packed->data(), length, out->data(), size)
                       : Cmp1Unpack(packed->data(), length, out->data(), size);
}

// CPU seconds elapsed since the clock reading passed in.
static double Seconds(std::clock_t since) { return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC; }

// Takes the vector by value so sorting leaves the caller's order alone; with an even count it
// returns the upper middle, e.g. four runs give element 2.
static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Replaces data's contents; an empty but readable file still returns true.
static bool Read(const char* path, Bytes* data) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "codec_measure: cannot read '%s'\n", path);
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(file), {});
    return true;
}

static int DecodeStreamOnce(const char* stream_path, const char* original_path) {
    Bytes packed, original;
    if (!Read(stream_path, &packed) || !Read(original_path, &original)) return 1;
    // The heap and the method-2 decoder are set up before decoding and torn down in reverse order
    // afterwards.
    MemoryInit(MEMORY_MAXIMUM, 0);
    Cmp2Init();
    Bytes out(original.size());
    // The method is read from the stream itself: anything Cmp1IsPacked rejects is decoded as
    // method 2.
    int ok = DecodeOnce(Cmp1IsPacked(packed.data()) ? 1 : 2, &packed, &out);
    Cmp2Remove();
    MemoryRemove();
    // A decoder success alone is not enough; the output must also equal the original byte for
    // byte.
    bool same = ok && out == original;
    std::printf("decode=%s\n", same ? "ok" : "FAILED");
    return same ? 0 : 1;
}

int main(int argc, char** argv) {
    // This mode needs exactly four arguments; with any other count "--decode-once" is taken as the
    // FILE argument.
    if (argc == 4 && std::string(argv[1]) == "--decode-once") return DecodeStreamOnce(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: codec_measure FILE 1|2 [RUNS [STREAM_OUT]]\n"
                             "       codec_measure --decode-once STREAM ORIGINAL\n");
        return 2;
    }
    Bytes in;
    if (!Read(argv[1], &in)) return 1;
    // "2" selects method 2; any other value, including unparsable text (0), selects method 1.
    const int method = std::atoi(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    MemoryInit(MEMORY_MAXIMUM, 0);
    Cmp2Init();
    auto pack = [&](Bytes* out) {
        return method == 2 ? Cmp2Pack(in.data(), static_cast<int>(in.size()), out)
                           : Cmp1Pack(in.data(), static_cast<int>(in.size()), out);
    };
    Bytes packed, out(in.size());
    std::vector<double> encode_times, decode_times;
    // Encoding runs at least once even when RUNS is 0, so there is always a stream to decode and a
    // median to report.
    for (int r = 0; r < std::max(runs, 1); r++) {
        std::clock_t start = std::clock();
        pack(&packed);
        encode_times.push_back(Seconds(start));
    }
    int ok = 1;
    // With RUNS 0 a single untimed decode still checks the round trip, and no decode rate is
    // printed.
    if (runs == 0) {
        ok = DecodeOnce(method, &packed, &out);
    } else {
        for (int r = 0; r < runs; r++) {
            std::clock_t start = std::clock();
            // Combining with &= lets one failed run mark the whole result as failed.
            ok &= DecodeOnce(method, &packed, &out);
            decode_times.push_back(Seconds(start));
        }
    }
    const bool same = ok && out == in;
    const double mb = static_cast<double>(in.size()) / 1e6;
    // Rates are 10^6 bytes per median second: a 2,000,000-byte file packed in a median 0.04 s
    // gives encode_MBps=50.0.
    std::printf("file=%s method=%d bytes=%zu packed=%zu payload=%zu ratio=%.4f encode_MBps=%.1f", argv[1], method,
                in.size(), packed.size(), packed.size() - 8, static_cast<double>(packed.size()) / in.size(),
                mb / Median(encode_times));
    if (runs > 0) std::printf(" decode_MBps=%.1f", mb / Median(decode_times));
    std::printf(" roundtrip=%s\n", same ? "ok" : "FAILED");
    // The stream is written only when a fourth argument is given, after all timing is done.
    if (argc > 4) std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                                  static_cast<std::streamsize>(packed.size()));
    Cmp2Remove();
    MemoryRemove();
    return same ? 0 : 1;
}
