// Arbitrary bytes as a method-2 stream: the fast decoder must stay inside its
// buffers and give exactly the bytes of the straightforward reference decoder.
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
    std::vector<uint8_t> out(decoded > 0 ? static_cast<size_t>(decoded) : 1);
    int ok = Cmp2Unpack(stream.data(), static_cast<int>(stream.size()), out.data(), decoded);
    if (ok && reference::Decode(stream.data(), static_cast<int>(stream.size())) != out) std::abort();
    return 0;
}
