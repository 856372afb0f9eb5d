// Method 2 of the archive: the adaptive Huffman tree rules and the decoder of
// CMP2_TAG streams, which finds symbols through a lookup of the tree's top
// levels. The decoder state is one record made by Cmp2Init; a whole decode
// writes straight into the caller's buffer, a decode in pieces through the
// state's work buffer, and neither allocates.
#include "ffs-cmp2.h"

#include <climits>
#include <cstring>

#include "bramble-core.h"

namespace {

// A refusal: "return Refuse(LogPrintf(reason, ...));" logs why the stream is
// refused (one line) and returns 0.
inline int Refuse(int /*logged*/) { return 0; }

// Position coding: the first byte of a coded position gives its upper six
// bits and how many bits the whole code has (9 to 14, the byte included).
struct PositionCode {
    uint16_t upper;  // upper six bits of the position, already shifted left by 6
    uint8_t bits;    // total code length
};

// The lookup of the tree's top levels: the next LOOKUP_BITS bits of the
// stream index a table that gives the node they lead to, so that a symbol
// costs one look-up and a bit walk only below that depth. The table is
// patched whenever the update swaps a node that lies less than LOOKUP_BITS
// deep. 6 bits, measured with callgrind on the corpus (instructions per byte,
// text/exe): 4 bits 47.1/80.6, 5 bits 45.5/78.0, 6 bits 45.4/76.5, 7 bits
// 46.4/77.5, 8 bits 48.8/87.3; deeper tables cost more to patch than they save.
constexpr int LOOKUP_BITS = 6;
constexpr int LOOKUP_SIZE = 1 << LOOKUP_BITS;
constexpr int LOOKUP_USED_BITS = 4;  // low bits of an entry: the bits it takes (1-8)

// Bytes decoded ahead into the work buffer when the output goes out in
// pieces: enough that the per-pass costs vanish, small beside the window.
constexpr int WORK_BYTES = 32 * 1024;
// A match may end up to CMP2_MAX_MATCH - 1 bytes past where decoding stops,
// and a copy of eight bytes at a time writes up to 7 more.
constexpr int WORK_SLACK = CMP2_MAX_MATCH + 8;
constexpr int WORK_TOTAL = CMP2_WINDOW + WORK_BYTES + WORK_SLACK;

// The decoder's process-wide record. Whole decodes keep the reader and the
// output in locals and use only the tree, its lookup, the initial window and
// the position table; a stream decoded in pieces also keeps its reader and
// its work buffer here between calls. Nothing carries over from one stream
// to the next: the tree, its lookup and the work buffer start afresh.
struct Cmp2State {
    Cmp2Tree tree;

    // The lookup: for each value of the next LOOKUP_BITS bits, the position
    // they lead to from the root (shifted left by LOOKUP_USED_BITS) and the
    // bits that takes: a position LOOKUP_BITS deep, or a leaf above that.
    uint16_t lookup[LOOKUP_SIZE];
    // For the positions less than LOOKUP_BITS deep, which the lookup depends
    // on: their depth + 1 (0 for every deeper position) and the bits that
    // lead to them from the root.
    uint8_t shallow[CMP2_TREE];
    uint8_t code[CMP2_TREE];

    // The window before the first output byte as a match sees it: out[-k] is
    // window[CMP2_WINDOW - k]. The ring starts as 4036 spaces followed by 60
    // zeros with the cursor on the first zero, so the 60 bytes furthest back
    // are zeros and the 4036 nearest are spaces.
    uint8_t window[CMP2_WINDOW];

    // Position codes by the first byte of a coded position.
    PositionCode positions[256];

    // A stream decoded in pieces (Cmp2Begin, Cmp2Continue).
    uint64_t bits;      // bit buffer: the valid bits at the top
    int count;          // valid bits in it
    int past;           // zero bytes taken past the end of the stream
    int size;           // bytes the stream decodes to
    int delivered;      // bytes handed out so far
    int decoded;        // bytes decoded so far (delivered, and ready in work)
    int work_fill;      // work[CMP2_WINDOW .. work_fill) decoded, ...
    int work_served;    // ... work[.. work_served) of them handed out
    int active;         // 1 between Cmp2Begin and the stream's end or failure
    // The last CMP2_WINDOW bytes decoded, then the bytes decoded ahead.
    uint8_t work[WORK_TOTAL];
};

Cmp2State* g_cmp2 = nullptr;

// The bands cover the 256 first bytes in order, each one once.
constexpr bool BandsCoverEveryByte() {
    int next = 0;
    for (const Cmp2PositionBand& band : CMP2_POSITION_BANDS) {
        if (band.first != next) return false;
        next += band.values * band.width;
    }
    return next == 256;
}
static_assert(BandsCoverEveryByte(), "the position bands must cover the 256 first bytes");

// Fills the 256 entries of the position table from the bands. The table is
// built with the state rather than stored in the program: 1 KB less in the
// installer for a few hundred steps per Cmp2Init.
void PositionTableFill(PositionCode* code) {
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
    // Inner nodes: each pair's sum goes to its place in frequency order,
    // after the nodes of equal frequency. The nodes stay sorted, so the sums
    // of successive pairs never decrease: each one's place lies after the
    // place of the one before (k), and the search goes on from there.
    for (int i = 0, n = CMP2_SYMBOLS, k = 0; n < CMP2_TREE; i += 2, n++) {
        unsigned f = static_cast<unsigned>(freq[i]) + freq[i + 1];
        while (k < n && freq[k] <= f) k++;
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
    PositionTableFill(g_cmp2->positions);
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

// ---- The lookup of the tree's top levels ------------------------------------

// Enters position p, depth deep with the given code, and the positions below
// it down to LOOKUP_BITS, into the lookup.
void LookupFill(Cmp2State* s, unsigned p, int depth, unsigned code) {
    const uint16_t* child = s->tree.child;
    if (depth == LOOKUP_BITS || child[p] >= CMP2_TREE) {
        const int spread = LOOKUP_BITS - depth;
        const uint16_t entry = static_cast<uint16_t>(p << LOOKUP_USED_BITS | static_cast<unsigned>(depth));
        uint16_t* at = s->lookup + (code << spread);
        for (int k = 0; k < (1 << spread); k++) at[k] = entry;
        if (depth == LOOKUP_BITS) return;
    } else {
        LookupFill(s, child[p], depth + 1, code << 1);
        LookupFill(s, child[p] + 1u, depth + 1, code << 1 | 1);
    }
    s->shallow[p] = static_cast<uint8_t>(depth + 1);
    s->code[p] = static_cast<uint8_t>(code);
}

// Forgets the positions below p (p itself keeps its place and depth).
void LookupForgetBelow(Cmp2State* s, unsigned p) {
    unsigned first = s->tree.child[p];
    if (first >= CMP2_TREE) return;
    for (unsigned q = first; q <= first + 1; q++) {
        if (s->shallow[q] == 0) continue;
        LookupForgetBelow(s, q);
        s->shallow[q] = 0;
    }
}

// The whole lookup, for a fresh or rebuilt tree.
void LookupBuild(Cmp2State* s) {
    std::memset(s->shallow, 0, sizeof s->shallow);
    LookupFill(s, CMP2_ROOT, 0, 0);
}

// The nodes at positions c and l have just been exchanged with their
// subtrees. Positions keep their depth and code; what lies below them moved.
// Only a position less than LOOKUP_BITS deep changes the lookup.
void LookupSwap(Cmp2State* s, unsigned c, unsigned l) {
    LookupForgetBelow(s, c);
    LookupForgetBelow(s, l);
    if (s->shallow[c] != 0) LookupFill(s, c, s->shallow[c] - 1, s->code[c]);
    if (s->shallow[l] != 0) LookupFill(s, l, s->shallow[l] - 1, s->code[l]);
}

// A fresh tree and its lookup, for the start of a stream.
void TreeStart(Cmp2State* s) {
    Cmp2TreeStart(&s->tree);
    LookupBuild(s);
}

// ---- The bit reader and the decoding loop -------------------------------------

// Refills the bit buffer to at least 56 valid bits. Eight bytes at a time while
// they lie inside the input, then byte by byte with zeros past its end, which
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

// Drops the top n bits of the buffer, 1 <= n <= 31 (a symbol's or a
// position's bits). A 32-bit machine holds the buffer in two registers, and
// a general 64-bit shift would also have to handle n >= 32.
inline void ShiftOut(uint64_t& buffer, unsigned n) {
    if constexpr (sizeof(void*) == 4) {
        uint32_t high = static_cast<uint32_t>(buffer >> 32);
        uint32_t low = static_cast<uint32_t>(buffer);
        high = high << n | low >> (32 - n);
        low <<= n;
        buffer = static_cast<uint64_t>(high) << 32 | low;
    } else {
        buffer <<= n;
    }
}

// Takes the next symbol's code from the buffer (at least 21 valid bits)
// through the lookup and the walk below it; returns the leaf's child value
// (CMP2_TREE + symbol).
inline unsigned ReadSymbol(const uint16_t* lookup, const uint16_t* child, uint64_t& buffer, int& count) {
    unsigned used;
    unsigned c;
    if constexpr (sizeof(void*) == 4) {
        // The code lies in the top 32 bits: the walk shifts one register, and
        // the two-register buffer moves once.
        uint32_t top = static_cast<uint32_t>(buffer >> 32);
        unsigned entry = lookup[top >> (32 - LOOKUP_BITS)];
        used = entry & ((1u << LOOKUP_USED_BITS) - 1);
        c = child[entry >> LOOKUP_USED_BITS];
        top <<= used;
        while (c < CMP2_TREE) {
            c = child[c + (top >> 31)];
            top <<= 1;
            used++;
        }
        ShiftOut(buffer, used);
    } else {
        unsigned entry = lookup[buffer >> (64 - LOOKUP_BITS)];
        used = entry & ((1u << LOOKUP_USED_BITS) - 1);
        c = child[entry >> LOOKUP_USED_BITS];
        buffer <<= used;
        while (c < CMP2_TREE) {
            c = child[c + (buffer >> 63)];
            buffer <<= 1;
            used++;
        }
    }
    count -= static_cast<int>(used);
    return c;
}

// Copies a match whose source lies wholly inside the output written so far.
inline void CopyMatch(uint8_t* to, int distance, int length, bool room_for_overrun) {
    const uint8_t* from = to - distance;
    if (distance >= 8 && room_for_overrun) {
        // Eight bytes at a time; may write up to 7 bytes past the match, which
        // stay inside the output and are overwritten by what follows.
        for (int k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
        return;
    }
    if (distance == 1) {
        std::memset(to, from[0], static_cast<size_t>(length));
        return;
    }
    for (int k = 0; k < length; k++) to[k] = from[k];
}

// The reader's position in a stream: carried in locals by the loop.
struct Reader {
    uint64_t bits;  // the valid bits at the top
    int count;      // valid bits
    int past;       // zero bytes taken past the end of the stream
    int in_index;   // next input byte
};

// Where one run of the loop writes: out[done ..) up to stop, for a stream
// that ends at end (matches are cut there); the bytes before out[done] back
// to out[0] are output already, and earlier ones come from the initial
// window. A match may run up to CMP2_MAX_MATCH - 1 bytes past stop, and
// 8-byte copies may write 7 more while out[writable] is not passed.
struct Output {
    uint8_t* out;
    int done, stop, end, writable;
};

// Counts the decoded symbol in the tree and patches the lookup.
inline void Count(Cmp2State* s, unsigned symbol) {
    const uint8_t* shallow = s->shallow;
    Cmp2TreeCount(&s->tree, static_cast<int>(symbol), [s, shallow](unsigned c, unsigned l) {
        if ((shallow[c] | shallow[l]) != 0) LookupSwap(s, c, l);
    });
}

// Count out of line, for 32-bit machines: there the decoding loop's values
// fill the few registers, and the walk to the root (about eight steps a
// symbol, the decoder's costliest loop) inlined into it reloads the tree
// from the stack at every step; on its own it keeps the tree, the node and
// its count in registers. Measured with callgrind on an i686 -Os build,
// instructions per byte for text/exe: 57.5/99.3 inline, 54.4/91.0 out of
// line; a 64-bit machine does better inline.
__attribute__((noinline)) void CountOutOfLine(Cmp2State* s, unsigned symbol) { Count(s, symbol); }

// Decodes symbols until out.done reaches out.stop, or, when final is 0, until
// the input holds too few bytes for the next symbol (fewer than 8 at a
// refill). Returns 0 when the symbols took bits from past the end of a final
// input, else 1.
int Decode(Cmp2State* s, const uint8_t* in, int in_length, bool final, Reader* reader, Output* output) {
    // The hot loop keeps the reader, the output cursor and the tables in locals.
    uint64_t buffer = reader->bits;
    int count = reader->count;
    int past = reader->past;
    int in_index = reader->in_index;
    uint8_t* out = output->out;
    int done = output->done;
    const int stop = output->stop;
    const int end = output->end;
    // A match may copy eight bytes at a time while this far from the end.
    const int overrun_limit = output->writable - CMP2_MAX_MATCH - 8;
    Cmp2Tree* tree = &s->tree;
    const uint16_t* child = tree->child;
    const uint16_t* lookup = s->lookup;
    const PositionCode* positions = s->positions;
    int sound = 1;

    while (done < stop) {
        if (count < kMostBitsPerSymbol) {
            if (!final && in_length - in_index < 8) break;
            Refill(in, in_length, in_index, buffer, count, past);
            if (past * 8 > count) {
                sound = 0;
                break;
            }
        }
        unsigned c = ReadSymbol(lookup, child, buffer, count);
        c -= CMP2_TREE;
        if (tree->freq[CMP2_ROOT] == CMP2_MAX_FREQ) {
            Cmp2TreeRebuild(tree);
            LookupBuild(s);
        }
        if constexpr (sizeof(void*) == 4) {
            CountOutOfLine(s, c);
        } else {
            Count(s, c);
        }
        if (c < 256) {
            out[done++] = static_cast<uint8_t>(c);
            continue;
        }
        uint32_t top = static_cast<uint32_t>(buffer >> 32);  // the position's bits (at most 14)
        const PositionCode& code = positions[top >> 24];
        int distance = (code.upper | static_cast<int>((top >> (32 - code.bits)) & 63)) + 1;
        ShiftOut(buffer, code.bits);
        count -= code.bits;
        int length = static_cast<int>(c) - (256 - CMP2_THRESHOLD - 1);
        if (length > end - done) length = end - done;  // a last match only fills the window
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
    // The last symbol may have taken its bits from past the end.
    if (past * 8 > count) sound = 0;
    reader->bits = buffer;
    reader->count = count;
    reader->past = past;
    reader->in_index = in_index;
    output->done = done;
    return sound;
}

// The reason for a stream whose symbols ran past its end.
int CutShort(int done, int size) {
    return Refuse(LogPrintf("Stream cut short: symbols read past its end (%d of %d bytes decoded)\n", done, size));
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
    s->active = 0;  // a stream being decoded in pieces ends here
    TreeStart(s);
    Reader reader{0, 0, 0, CMP2_HEADER_SIZE};
    Output output{static_cast<uint8_t*>(destination), 0, size, size, size};
    if (!Decode(s, static_cast<const uint8_t*>(source), source_length, true, &reader, &output)) {
        return CutShort(output.done, size);
    }
    return 1;
}

int Cmp2Begin(const void* header, int stored_length, int* size) {
    CheckPointer(g_cmp2);
    CheckPointer(size);
    Cmp2State* s = g_cmp2;
    s->active = 0;
    if (stored_length < CMP2_HEADER_SIZE || !Cmp2IsPacked(header)) {
        return Refuse(LogPrintf("Not a method-2 stream (%d bytes)\n", stored_length));
    }
    int decoded = 0;
    if (!Cmp2GetSizeChecked(header, stored_length, &decoded)) return 0;
    TreeStart(s);
    s->bits = 0;
    s->count = 0;
    s->past = 0;
    s->size = decoded;
    s->delivered = 0;
    s->decoded = 0;
    // The work buffer opens with the initial window, so that every match
    // finds its source inside it.
    std::memcpy(s->work, s->window, CMP2_WINDOW);
    s->work_fill = s->work_served = CMP2_WINDOW;
    s->active = 1;
    *size = decoded;
    return 1;
}

int Cmp2Continue(const void* input, int input_length, int input_final, void* piece, int capacity, int* consumed,
                 int* produced) {
    CheckPointer(g_cmp2);
    CheckPointer(consumed);
    CheckPointer(produced);
    Cmp2State* s = g_cmp2;
    *consumed = 0;
    *produced = 0;
    if (!s->active) return Refuse(LogPrintf("No method-2 stream begun\n"));
    if (input_length < 0 || capacity < 0) return Refuse(LogPrintf("Negative input or piece length\n"));
    if (input_length > 0) CheckPointer(input);
    if (capacity > 0) CheckPointer(piece);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* to = static_cast<uint8_t*>(piece);
    Reader reader{s->bits, s->count, s->past, 0};
    int sound = 1;
    for (;;) {
        // Hand out what is decoded already.
        int ready = s->work_fill - s->work_served;
        int want = capacity - *produced;
        int n = ready < want ? ready : want;
        if (n > 0) {
            std::memcpy(to + *produced, s->work + s->work_served, static_cast<size_t>(n));
            s->work_served += n;
            s->delivered += n;
            *produced += n;
        }
        if (*produced == capacity || s->delivered == s->size) break;
        // All handed out: keep the last CMP2_WINDOW bytes and decode ahead.
        if (s->work_fill > CMP2_WINDOW) {
            std::memmove(s->work, s->work + s->work_fill - CMP2_WINDOW, CMP2_WINDOW);
            s->work_fill = s->work_served = CMP2_WINDOW;
        }
        // Matches are cut where the stream ends; further off, no match reaches.
        int left = s->size - s->decoded;
        int stop = CMP2_WINDOW + (left < WORK_BYTES ? left : WORK_BYTES);
        int end = CMP2_WINDOW + (left < WORK_BYTES + CMP2_MAX_MATCH ? left : WORK_BYTES + CMP2_MAX_MATCH);
        Output output{s->work, CMP2_WINDOW, stop, end, WORK_TOTAL};
        sound = Decode(s, in, input_length, input_final != 0, &reader, &output);
        int made = output.done - CMP2_WINDOW;
        s->decoded += made;
        s->work_fill = output.done;
        if (!sound || made == 0) break;  // cut short, or waiting for input
    }
    s->bits = reader.bits;
    s->count = reader.count;
    s->past = reader.past;
    *consumed = reader.in_index;
    if (!sound) {
        s->active = 0;
        return CutShort(s->decoded, s->size);
    }
    if (s->delivered == s->size) s->active = 0;
    return 1;
}
