// Any input packed with the method-2 encoder must decode to itself, with the
// fast decoder and with the straightforward reference decoder, and not
// without the last byte of its stream.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bramble-core.h"
#include "../cmp2-reference.h"
#include "ffs-cmp2-encode.h"
#include "ffs-cmp2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = (MemoryInit(MEMORY_MAXIMUM, 0), Cmp2Init());
    (void)started;
    if (size == 0 || size > (1 << 20)) return 0;
    std::vector<uint8_t> packed;
    if (Cmp2Pack(data, static_cast<int>(size), &packed) != 1) std::abort();
    std::vector<uint8_t> out(size);
    if (Cmp2Unpack(packed.data(), static_cast<int>(packed.size()), out.data(), static_cast<int>(size)) != 1) std::abort();
    if (!std::equal(out.begin(), out.end(), data)) std::abort();
    // Without its last byte the stream must fail: the byte holds the end
    // marker's last byte, or the last bits of the last symbol.
    const int cut = static_cast<int>(packed.size()) - 1;
    if (Cmp2Unpack(packed.data(), cut, out.data(), static_cast<int>(size)) != 0) std::abort();
    std::vector<uint8_t> again = reference::Decode(packed.data(), static_cast<int>(packed.size()));
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
