// Method 2 of the archive: the adaptive Huffman tree rules and the decoder of
// CMP2_TAG streams. The decoder state is one record made by Cmp2Init; decoding
// writes straight into the caller's buffer and allocates nothing.
#include "ffs-cmp2.h"

#include <climits>
#include <cstring>

#include "bramble-core.h"

namespace {

// A refusal: "return Refuse(LogPrintf(reason, ...));" logs why the stream is
// refused (one line) and returns 0.
inline int Refuse(int /*logged*/) { return 0; }

// The decoder's process-wide record: what a decode needs besides the stream
// and the destination, which it takes as arguments and keeps in locals. It
// keeps nothing from one stream to the next: the tree is started afresh for
// every stream, and the window never changes.
struct Cmp2State {
    Cmp2Tree tree;

    // The window before the first output byte as a match sees it: out[-k] is
    // window[CMP2_WINDOW - k]. The ring starts as 4036 spaces followed by 60
    // zeros with the cursor on the first zero, so the 60 bytes furthest back
    // are zeros and the 4036 nearest are spaces.
    uint8_t window[CMP2_WINDOW];
};

Cmp2State* g_cmp2 = nullptr;

// Position coding: the first byte of a coded position gives its upper six
// bits and how many bits the whole code has (9 to 14, the byte included).
struct PositionCode {
    uint16_t upper;  // upper six bits of the position, already shifted left by 6
    uint8_t bits;    // total code length
};

struct PositionTable {
    PositionCode code[256];
    constexpr PositionTable() : code() {
        int upper = 0;
        for (const Cmp2PositionBand& band : CMP2_POSITION_BANDS) {
            for (int v = 0; v < band.values; v++, upper++) {
                for (int w = 0; w < band.width; w++) {
                    PositionCode& c = code[band.first + v * band.width + w];
                    c.upper = static_cast<uint16_t>(upper << 6);
                    c.bits = static_cast<uint8_t>(band.length + 6);
                }
            }
        }
    }
};
constexpr PositionTable kPositions;

// Most bits one symbol and its position can take: a leaf lies at most 21 deep
// in a Huffman tree whose weights sum to at most 0x8000 (the depth of a
// Huffman tree grows with the Fibonacci numbers of its total weight), and a
// position code has at most 14 bits.
constexpr int kMostBitsPerSymbol = 40;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

}  // namespace

void Cmp2TreeStart(Cmp2Tree* tree) {
    for (int c = 0; c < CMP2_SYMBOLS; c++) {
        tree->freq[c] = 1;
        tree->child[c] = static_cast<uint16_t>(c + CMP2_TREE);
        tree->parent[c + CMP2_TREE] = static_cast<uint16_t>(c);
    }
    for (int i = 0, j = CMP2_SYMBOLS; j <= CMP2_ROOT; i += 2, j++) {
        tree->freq[j] = static_cast<uint16_t>(tree->freq[i] + tree->freq[i + 1]);
        tree->child[j] = static_cast<uint16_t>(i);
        tree->parent[i] = tree->parent[i + 1] = static_cast<uint16_t>(j);
    }
    tree->freq[CMP2_TREE] = 0xFFFF;
    tree->parent[CMP2_ROOT] = 0;
}

void Cmp2TreeRebuild(Cmp2Tree* tree) {
    uint16_t* freq = tree->freq;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;
    // Leaves first, in index order, with halved counts (never below 1).
    int j = 0;
    for (int i = 0; i < CMP2_TREE; i++) {
        if (child[i] >= CMP2_TREE) {
            freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
            child[j] = child[i];
            j++;
        }
    }
    // Inner nodes: each pair's sum goes to its place in frequency order.
    for (int i = 0, n = CMP2_SYMBOLS; n < CMP2_TREE; i += 2, n++) {
        unsigned f = static_cast<unsigned>(freq[i]) + freq[i + 1];
        int k = n - 1;
        while (f < freq[k]) k--;
        k++;
        std::memmove(&freq[k + 1], &freq[k], static_cast<size_t>(n - k) * sizeof freq[0]);
        std::memmove(&child[k + 1], &child[k], static_cast<size_t>(n - k) * sizeof child[0]);
        freq[k] = static_cast<uint16_t>(f);
        child[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < CMP2_TREE; i++) {
        unsigned k = child[i];
        if (k >= CMP2_TREE) {
            parent[k] = static_cast<uint16_t>(i);
        } else {
            parent[k] = parent[k + 1] = static_cast<uint16_t>(i);
        }
    }
}

int Cmp2Init() {
    if (g_cmp2 == nullptr) {
        g_cmp2 = static_cast<Cmp2State*>(MemoryAlloc(static_cast<int>(sizeof(Cmp2State))));
    }
    std::memset(g_cmp2, 0, sizeof(Cmp2State));
    std::memset(g_cmp2->window + CMP2_MAX_MATCH, ' ', CMP2_RING_START);
    return 1;
}

int Cmp2Remove() {
    if (g_cmp2 != nullptr) MemoryFree(&g_cmp2, static_cast<int>(sizeof(Cmp2State)));
    return 1;
}

int Cmp2IsPacked(const void* buffer) {
    return buffer != nullptr && std::memcmp(buffer, CMP2_TAG, CMP2_TAG_SIZE) == 0;
}

int Cmp2GetSize(const void* buffer, int* size) {
    if (buffer == nullptr) return 0;
    CheckPointer(size);
    uint32_t stored;
    std::memcpy(&stored, static_cast<const uint8_t*>(buffer) + CMP2_TAG_SIZE, 4);
    *size = static_cast<int>(~stored);
    return 1;
}

int Cmp2LargestSize(int stored_length) {
    if (stored_length < CMP2_HEADER_SIZE) return 0;
    int64_t coded = static_cast<int64_t>(stored_length) - CMP2_HEADER_SIZE;
    int64_t most = coded * CMP2_MOST_BYTES_PER_CODED_BYTE;
    return most > INT_MAX ? INT_MAX : static_cast<int>(most);
}

int Cmp2GetSizeChecked(const void* buffer, int stored_length, int* size) {
    if (stored_length < CMP2_HEADER_SIZE || buffer == nullptr) {
        return Refuse(LogPrintf("Method-2 header cut short (%d bytes)\n", stored_length));
    }
    int decoded = 0;
    Cmp2GetSize(buffer, &decoded);
    if (decoded <= 0) return Refuse(LogPrintf("Decoded size %d is not positive\n", decoded));
    if (decoded > Cmp2LargestSize(stored_length)) {
        return Refuse(LogPrintf("Decoded size %d is more than %d stored bytes can hold\n", decoded, stored_length));
    }
    CheckPointer(size);
    *size = decoded;
    return 1;
}

namespace {

// Refills the bit buffer to at least 56 valid bits. Eight bytes at a time while
// they lie inside the stream, then byte by byte with zeros past its end, which
// past counts. Bits below the valid ones are either zero or the true next bits
// of the stream, so OR-ing the same bytes in again is harmless.
inline void Refill(const uint8_t* in, int in_length, int& in_index, uint64_t& buffer, int& count, int& past) {
    if (in_length - in_index >= 8) {
        buffer |= LoadBigEndian64(in + in_index) >> count;
        in_index += (63 - count) >> 3;
        count |= 56;
        return;
    }
    while (count <= 56) {
        uint64_t b = 0;
        if (in_index < in_length) {
            b = in[in_index++];
        } else {
            past++;
        }
        buffer |= b << (56 - count);
        count += 8;
    }
}

// Copies a match whose source lies wholly inside the output written so far.
inline void CopyMatch(uint8_t* to, int distance, int length, bool room_for_overrun) {
    const uint8_t* from = to - distance;
    if (distance >= 8 && room_for_overrun) {
        // Eight bytes at a time; may write up to 7 bytes past the match, which
        // stay inside the destination and are overwritten by what follows.
        for (int k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
        return;
    }
    if (distance == 1) {
        std::memset(to, from[0], static_cast<size_t>(length));
        return;
    }
    for (int k = 0; k < length; k++) to[k] = from[k];
}

}  // namespace

int Cmp2Unpack(const void* source, int source_length, void* destination, int destination_size) {
    CheckPointer(g_cmp2);
    // The length first: the tag test reads four bytes.
    if (source_length < CMP2_HEADER_SIZE || !Cmp2IsPacked(source)) {
        return Refuse(LogPrintf("Not a method-2 stream (%d bytes)\n", source_length));
    }
    int size = 0;
    if (!Cmp2GetSizeChecked(source, source_length, &size)) return 0;
    if (size != destination_size) {
        return Refuse(LogPrintf("Decoded size %d does not fit the destination (%d)\n", size, destination_size));
    }
    CheckPointer(destination);

    Cmp2State* s = g_cmp2;
    Cmp2TreeStart(&s->tree);

    // The hot loop keeps the reader and the output cursor in locals.
    const uint8_t* in = static_cast<const uint8_t*>(source);
    int in_index = CMP2_HEADER_SIZE;
    uint64_t buffer = 0;
    int count = 0;  // valid bits at the top of buffer
    int past = 0;   // zero bytes taken past the end of the stream
    // Bits consumed past the end are past * 8 - count; a valid stream has none.
    uint8_t* out = static_cast<uint8_t*>(destination);
    int done = 0;
    Cmp2Tree* tree = &s->tree;
    const uint16_t* child = tree->child;
    // A match may copy eight bytes at a time while this far from the end.
    const int overrun_limit = size - CMP2_MAX_MATCH - 8;

    while (done < size) {
        if (count < kMostBitsPerSymbol) {
            Refill(in, source_length, in_index, buffer, count, past);
            if (past * 8 > count) break;
        }
        unsigned c = child[CMP2_ROOT];
        int used = 0;
        do {
            c = child[c + (buffer >> 63)];
            buffer <<= 1;
            used++;
        } while (c < CMP2_TREE);
        count -= used;
        c -= CMP2_TREE;
        Cmp2TreeUpdate(tree, static_cast<int>(c));
        if (c < 256) {
            out[done++] = static_cast<uint8_t>(c);
            continue;
        }
        const PositionCode& code = kPositions.code[buffer >> 56];
        int distance = (code.upper | static_cast<int>((buffer >> (64 - code.bits)) & 63)) + 1;
        buffer <<= code.bits;
        count -= code.bits;
        int length = static_cast<int>(c) - (256 - CMP2_THRESHOLD - 1);
        if (length > size - done) length = size - done;  // a last match only fills the window
        if (distance <= done) {
            CopyMatch(out + done, distance, length, done <= overrun_limit);
        } else {
            // Reaches back before the first byte, into the initial window.
            for (int k = 0; k < length; k++) {
                int from = done + k - distance;
                out[done + k] = from < 0 ? s->window[CMP2_WINDOW + from] : out[from];
            }
        }
        done += length;
    }
    if (past * 8 > count) {
        return Refuse(LogPrintf("Stream cut short: symbols read past its end (%d of %d bytes decoded)\n", done, size));
    }
    return 1;
}
