// Google Benchmark figures for both methods on the reference corpus: encode
// and decode throughput in bytes of original data per second, with the packed
// size as a counter; and the encoders on 1 MB of periodic input (periods 2-64,
// 4096 and 4097: copies that run to the end of the input at every position).
// The corpus folder comes from CODEC_CORPUS (default: shared/corpus beside
// the repository); missing samples are skipped.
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
    std::ifstream file(std::string(dir ? dir : CODEC_CORPUS_DEFAULT) + "/" + name + ".bin", std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(file)), {});
    return cache[name] = data;
}

int Pack(int method, const Bytes& in, Bytes* out) {
    return method == 1 ? Cmp1Pack(in.data(), static_cast<int>(in.size()), out)
                       : Cmp2Pack(in.data(), static_cast<int>(in.size()), out);
}

// Packs in once per iteration; the rate is of input bytes.
void EncodeLoop(benchmark::State& state, const Bytes& in, int method) {
    Bytes packed;
    for (auto _ : state) {
        Pack(method, in, &packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
    state.counters["packed"] = static_cast<double>(packed.size());
}

void Encode(benchmark::State& state, const char* name, int method) {
    const Bytes& in = Sample(name);
    if (in.empty()) return state.SkipWithError("sample missing");
    EncodeLoop(state, in, method);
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

// 1 MB of a pseudo-random pattern of period bytes, repeated.
Bytes Periodic(int period) {
    Bytes pattern(static_cast<size_t>(period));
    uint32_t x = 2463534242u;
    for (auto& b : pattern) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    Bytes data(1 << 20);
    for (size_t k = 0; k < data.size(); k++) data[k] = pattern[k % pattern.size()];
    return data;
}

void EncodePeriodic(benchmark::State& state, int method) {
    EncodeLoop(state, Periodic(static_cast<int>(state.range(0))), method);
}

void PeriodicCases(benchmark::internal::Benchmark* b) {
    b->DenseRange(2, 64)->Arg(4096)->Arg(4097)->Unit(benchmark::kMillisecond)->Iterations(1);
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

BENCHMARK_CAPTURE(EncodePeriodic, method1, 1)->Apply(PeriodicCases);
BENCHMARK_CAPTURE(EncodePeriodic, method2, 2)->Apply(PeriodicCases);

BENCHMARK_MAIN();
