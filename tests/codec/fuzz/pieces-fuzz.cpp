// Arbitrary bytes as a method-1 or method-2 stream, decoded whole and in
// pieces of random sizes from input fed in random amounts: both must agree on
// success, on every byte the pieces hand out, and (for a sound stream) on all
// of them; a decoder given all of a stream's input must always move on.
// Input: one byte choosing the method (low bit set: method 1), two bytes
// seeding the piece and input sizes, then the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2.h"

namespace {

// Larger decoded sizes are cut down to this: they only make runs slow.
constexpr int MAX_DECODED = 1 << 18;  // bytes: past method 1's 64 KB buffers

// The stream's decoded size as its header states it, rewritten to at most
// MAX_DECODED.
int CapSize(std::vector<uint8_t>* stream, bool method_1) {
    uint32_t field = 0;
    std::memcpy(&field, stream->data() + 4, 4);
    int size = static_cast<int>(method_1 ? field : ~field);
    if (size > MAX_DECODED) {
        size = size % MAX_DECODED + 1;
        field = method_1 ? static_cast<uint32_t>(size) : ~static_cast<uint32_t>(size);
        std::memcpy(stream->data() + 4, &field, 4);
    }
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = (MemoryInit(MEMORY_MAXIMUM, 0), Cmp2Init());
    (void)started;
    if (size < 3 + 8 || size > (1 << 20)) return 0;
    const bool method_1 = (data[0] & 1) != 0;
    std::mt19937 random(static_cast<uint32_t>(data[1] | data[2] << 8));
    std::vector<uint8_t> stream(data + 3, data + size);
    const int length = static_cast<int>(stream.size());
    const int decoded = CapSize(&stream, method_1);

    int begun_size = 0;
    int begun = method_1 ? Cmp1Begin(stream.data(), length, &begun_size)
                         : Cmp2Begin(stream.data(), length, &begun_size);
    if (!begun) return 0;
    if (begun_size != decoded) std::abort();

    // In pieces: random piece sizes, random amounts of input at a time.
    std::vector<uint8_t> pieces;
    std::vector<uint8_t> piece;
    int position = CMP1_HEADER_SIZE;
    int offered = 1 + static_cast<int>(random() % 64);
    int ok = 1;
    while (static_cast<int>(pieces.size()) < decoded) {
        int capacity = 1 + static_cast<int>(random() % (random() % 2 ? 16 : 5000));
        piece.assign(static_cast<size_t>(capacity), 0);
        int in_length = offered < length - position ? offered : length - position;
        int final = position + in_length == length;
        int consumed = 0, produced = 0;
        ok = method_1 ? Cmp1Continue(stream.data() + position, in_length, final, piece.data(), capacity, &consumed,
                                     &produced)
                      : Cmp2Continue(stream.data() + position, in_length, final, piece.data(), capacity, &consumed,
                                     &produced);
        if (consumed < 0 || consumed > in_length || produced < 0 || produced > capacity) std::abort();
        pieces.insert(pieces.end(), piece.begin(), piece.begin() + produced);
        position += consumed;
        if (!ok) break;
        if (consumed == 0 && produced == 0) {
            if (final) std::abort();  // all the input in hand and no progress
            offered *= 2;             // the decoder waits for a whole op or refill
        } else {
            offered = 1 + static_cast<int>(random() % 70000);
        }
    }
    if (method_1) Cmp1Remove();

    // Whole, into a zeroed destination.
    std::vector<uint8_t> whole(static_cast<size_t>(decoded), 0);
    int whole_ok = method_1 ? Cmp1Unpack(stream.data(), length, whole.data(), decoded)
                            : Cmp2Unpack(stream.data(), length, whole.data(), decoded);
    if (ok != whole_ok) std::abort();
    if (pieces.size() > whole.size()) std::abort();
    if (ok && pieces.size() != whole.size()) std::abort();
    if (!std::equal(pieces.begin(), pieces.end(), whole.begin())) std::abort();
    return 0;
}
