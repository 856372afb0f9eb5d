// Arbitrary bytes as a method-1 stream: the decoder must refuse (formatting
// its reason) or finish without touching memory outside the stream and the
// destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1 << 20)) return 0;
    // The stream as the archive hands it over: an exact-size heap copy, so a
    // read past its end is caught. The decoded size is kept small.
    std::vector<uint8_t> stream(data, data + size);
    int decoded = 0;
    std::memcpy(&decoded, &stream[4], 4);
    if (decoded > (1 << 16)) decoded = decoded % (1 << 16) + 1;
    std::memcpy(&stream[4], &decoded, 4);
    std::vector<uint8_t> out(decoded > 0 ? static_cast<size_t>(decoded) : 1);
    Cmp1Unpack(stream.data(), static_cast<int>(stream.size()), out.data(), decoded);
    return 0;
}
