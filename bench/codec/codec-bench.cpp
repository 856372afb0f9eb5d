// Google Benchmark figures for both methods on the reference corpus: encode
// and decode throughput in bytes of original data per second, with the packed
// size as a counter. The corpus folder comes from CODEC_CORPUS (default
// /work/shared/corpus); missing samples are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1-encode.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2-encode.h"
#include "ffs-cmp2.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& Sample(const std::string& name) {
    static std::map<std::string, Bytes> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    const char* dir = std::getenv("CODEC_CORPUS");
    std::ifstream file(std::string(dir ? dir : "/work/shared/corpus") + "/" + name + ".bin", std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(file)), {});
    return cache[name] = data;
}

int Pack(int method, const Bytes& in, Bytes* out) {
    return method == 1 ? Cmp1Pack(in.data(), static_cast<int>(in.size()), out)
                       : Cmp2Pack(in.data(), static_cast<int>(in.size()), out);
}

void Encode(benchmark::State& state, const char* name, int method) {
    const Bytes& in = Sample(name);
    if (in.empty()) return state.SkipWithError("sample missing");
    Bytes packed;
    for (auto _ : state) {
        Pack(method, in, &packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
    state.counters["packed"] = static_cast<double>(packed.size());
}

void Decode(benchmark::State& state, const char* name, int method) {
    static const int started = (MemoryInit(MEMORY_MAXIMUM, 0), Cmp2Init());
    (void)started;
    const Bytes& in = Sample(name);
    if (in.empty()) return state.SkipWithError("sample missing");
    Bytes packed, out(in.size());
    Pack(method, in, &packed);
    const int size = static_cast<int>(in.size()), length = static_cast<int>(packed.size());
    for (auto _ : state) {
        int ok = method == 1 ? Cmp1Unpack(packed.data(), length, out.data(), size)
                             : Cmp2Unpack(packed.data(), length, out.data(), size);
        benchmark::DoNotOptimize(ok);
    }
    if (out != in) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

}  // namespace

BENCHMARK_CAPTURE(Decode, text_method2, "text", 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, exe_method2, "exe", 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, mixed_method2, "mixed", 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, text_method1, "text", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, exe_method1, "exe", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, mixed_method1, "mixed", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, text_method2, "text", 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Encode, exe_method2, "exe", 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Encode, mixed_method2, "mixed", 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Encode, text_method1, "text", 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Encode, exe_method1, "exe", 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Encode, mixed_method1, "mixed", 1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
