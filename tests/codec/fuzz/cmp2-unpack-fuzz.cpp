// Arbitrary bytes as a method-2 stream: the fast decoder must stay inside its
// buffers, succeed exactly when the straightforward reference decoder's
// symbols take no bit from past the stream's end, and then give its bytes.
// The size check made before allocating must never refuse a size that the
// decode proves the stream holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bramble-core.h"
#include "../cmp2-reference.h"
#include "ffs-cmp2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = (MemoryInit(MEMORY_MAXIMUM, 0), Cmp2Init());
    (void)started;
    if (size < 8 || size > (1 << 20)) return 0;
    std::vector<uint8_t> stream(data, data + size);
    uint32_t stored = 0;
    std::memcpy(&stored, &stream[4], 4);
    int decoded = static_cast<int>(~stored);
    if (decoded > (1 << 16)) {
        decoded = decoded % (1 << 16) + 1;
        stored = ~static_cast<uint32_t>(decoded);
        std::memcpy(&stream[4], &stored, 4);
    }
    const int length = static_cast<int>(stream.size());
    std::vector<uint8_t> out(decoded > 0 ? static_cast<size_t>(decoded) : 1);
    int ok = Cmp2Unpack(stream.data(), length, out.data(), decoded);
    int checked = 0;
    int sized = Cmp2GetSizeChecked(stream.data(), length, &checked);
    if (ok && (!sized || checked != decoded)) std::abort();
    if (!sized || !Cmp2IsPacked(stream.data())) {
        if (ok) std::abort();
        return 0;
    }
    int bits_past = 0;
    std::vector<uint8_t> expected = reference::Decode(stream.data(), length, &bits_past);
    if (ok != (bits_past <= 0)) std::abort();
    if (ok && expected != out) std::abort();
    return 0;
}
