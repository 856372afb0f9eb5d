// The method-2 encoder: hash-chain match finding over the 4096-byte window, an
// optimal parse of each block priced with the adaptive tree's current code
// lengths, and a bit writer that codes the chosen symbols with the same tree
// rules the decoder follows.
#include "ffs-cmp2-encode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ffs-cmp2.h"

namespace {

constexpr int kMinMatch = CMP2_THRESHOLD + 1;  // 4 bytes
constexpr int kHashBits = 16;
constexpr int kHashSize = 1 << kHashBits;
// Candidates looked at per position; more finds slightly better matches at a
// cost in speed (24 keeps the encoder well above 10 MB/s on text).
constexpr int kChainDepth = 24;
// A match this long is taken at once without pricing the positions it covers.
constexpr int kNiceMatch = 40;
// Positions committed per block. The code lengths are read from the tree at
// the start of each block; the parse looks one longest match further, so no
// match is cut at a block's end. (Tried 256-4096: 2048 packs best.)
constexpr int kBlock = 2048;
constexpr int kParse = kBlock + CMP2_MAX_MATCH;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t Hash4(const uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - kHashBits); }

// Bits of the fixed position code for a position 0-4095 (distance - 1).
inline int PositionBits(int position) {
    int upper = position >> 6;
    return upper == 0 ? 9 : upper < 4 ? 10 : upper < 12 ? 11 : upper < 24 ? 12 : upper < 48 ? 13 : 14;
}

// First byte of the position code for the upper six bits, and its code length.
struct PositionEncodeTable {
    uint8_t first[64];
    uint8_t extra[64];
    constexpr PositionEncodeTable() : first(), extra() {
        struct Band { int first, values, width, length; };
        constexpr Band bands[] = {{0, 1, 32, 3}, {32, 3, 16, 4}, {80, 8, 8, 5},
                                  {144, 12, 4, 6}, {192, 24, 2, 7}, {240, 16, 1, 8}};
        int upper = 0;
        for (const Band& band : bands) {
            for (int v = 0; v < band.values; v++, upper++) {
                first[upper] = static_cast<uint8_t>(band.first + v * band.width);
                extra[upper] = static_cast<uint8_t>(band.length - 2);
            }
        }
    }
};
constexpr PositionEncodeTable kPositionCodes;

// Appends bits most significant first; the last byte is padded with zeros.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t bits, int count) {  // count <= 32
        accumulator_ = (accumulator_ << count) | bits;
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_->push_back(static_cast<uint8_t>(accumulator_ >> pending_));
        }
    }
    void Finish() {
        if (pending_ > 0) out_->push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
        pending_ = 0;
    }

private:
    std::vector<uint8_t>* out_;
    uint64_t accumulator_ = 0;
    int pending_ = 0;
};

// One choice of the parse: a literal (length 1) or a match.
struct Step {
    uint16_t length;
    uint16_t distance;
};

struct Encoder {
    // The input behind the window the decoder starts with: 60 zeros and 4036
    // spaces, so matches may reach back before the first byte as the
    // decoder's ring allows. Padded for 8-byte compares past the end.
    std::vector<uint8_t> text;
    int base = CMP2_WINDOW;  // index of the first input byte in text
    int end = 0;             // index past the last input byte

    std::vector<int32_t> head;   // newest position of each hash, or -1
    std::vector<int32_t> chain;  // previous position with the same hash, by position mod 4096
    int inserted = 0;            // positions below this are in the chains

    Cmp2Tree tree;
    uint8_t symbol_bits[CMP2_SYMBOLS];
    uint8_t node_depth[CMP2_TREE];

    // Parse of one block: cheapest cost to reach each position and the step taken.
    uint32_t cost[kParse + 1];
    Step step[kParse + 1];

    void Insert(int position) {
        uint32_t h = Hash4(&text[static_cast<size_t>(position)]);
        chain[static_cast<size_t>(position & (CMP2_WINDOW - 1))] = head[h];
        head[h] = position;
    }
    void InsertUpTo(int position) {  // positions that have 4 bytes to hash
        int last = std::min(position, end - kMinMatch + 1);
        for (; inserted < last; inserted++) Insert(inserted);
        if (inserted < position) inserted = position;
    }

    int MatchLength(int a, int b, int limit) const {
        const uint8_t* p = &text[static_cast<size_t>(a)];
        const uint8_t* q = &text[static_cast<size_t>(b)];
        int n = 0;
        while (n < limit) {
            uint64_t diff = Load64(p + n) ^ Load64(q + n);
            if (diff != 0) return std::min(limit, n + (__builtin_ctzll(diff) >> 3));
            n += 8;
        }
        return limit;
    }

    // Matches at position, nearest first, each longer than the one before.
    // Returns their count; the last is the longest.
    int FindMatches(int position, int limit, Step* found) {
        if (limit < kMinMatch) return 0;
        int count = 0;
        int best = kMinMatch - 1;
        int candidate = head[Hash4(&text[static_cast<size_t>(position)])];
        for (int depth = 0; depth < kChainDepth && candidate >= 0; depth++) {
            int distance = position - candidate;
            if (distance > CMP2_WINDOW) break;
            // Cheap rejection: the byte that would make the match longer.
            // (Positions ahead were inserted by the previous block's look-ahead.)
            if (distance > 0 && text[static_cast<size_t>(candidate + best)] == text[static_cast<size_t>(position + best)]) {
                int length = MatchLength(candidate, position, limit);
                if (length > best) {
                    best = length;
                    found[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
                    if (length >= limit) break;
                }
            }
            int next = chain[static_cast<size_t>(candidate & (CMP2_WINDOW - 1))];
            if (next >= candidate) break;  // a slot reused by a newer position
            candidate = next;
        }
        return count;
    }

    // Code lengths of every symbol in the tree as it stands. A parent counts
    // more than either child and the nodes are ordered by count, so every
    // parent lies above its children and one downward pass finds all depths.
    void ReadCodeLengths() {
        node_depth[CMP2_ROOT] = 0;
        for (int n = CMP2_ROOT - 1; n >= 0; n--) {
            node_depth[n] = static_cast<uint8_t>(node_depth[tree.parent[n]] + 1);
        }
        for (int s = 0; s < CMP2_SYMBOLS; s++) symbol_bits[s] = node_depth[tree.parent[s + CMP2_TREE]];
    }

    void PutSymbol(BitWriter& writer, int symbol) {
        uint32_t code = 0;
        int length = 0;
        for (unsigned node = tree.parent[symbol + CMP2_TREE]; node != CMP2_ROOT; node = tree.parent[node]) {
            code |= (node & 1u) << length;
            length++;
        }
        writer.Put(code, length);
        Cmp2TreeUpdate(&tree, symbol);
    }

    void PutPosition(BitWriter& writer, int position) {
        int upper = position >> 6;
        int extra = kPositionCodes.extra[upper];
        // The first byte's band index plus the extra bits end in the low six bits.
        uint32_t whole = (static_cast<uint32_t>(kPositionCodes.first[upper]) << extra) |
                         static_cast<uint32_t>(position & 63);
        writer.Put(whole, 8 + extra);
    }

    // Parses text[from, to) and writes the symbols of its first kBlock bytes
    // or more (to the end of the step that crosses kBlock). Returns the
    // position after the last symbol written.
    int EncodeBlock(BitWriter& writer, int from, int to) {
        ReadCodeLengths();
        const int n = to - from;
        cost[0] = 0;
        for (int i = 1; i <= n; i++) cost[i] = UINT32_MAX;
        Step found[CMP2_MAX_MATCH];
        for (int i = 0; i < n; i++) {
            int position = from + i;
            InsertUpTo(position);
            uint32_t here = cost[i];
            uint32_t literal = here + symbol_bits[text[static_cast<size_t>(position)]];
            if (literal < cost[i + 1]) {
                cost[i + 1] = literal;
                step[i + 1] = {1, 0};
            }
            int count = FindMatches(position, std::min(CMP2_MAX_MATCH, n - i), found);
            if (count == 0) continue;
            int longest = found[count - 1].length;
            if (longest >= kNiceMatch) {
                // Take it: price only this match, and skip the positions it covers.
                uint32_t c = here + symbol_bits[longest + 256 - kMinMatch] + PositionBits(found[count - 1].distance - 1);
                if (c < cost[i + longest]) {
                    cost[i + longest] = c;
                    step[i + longest] = found[count - 1];
                }
                i += longest - 1;
                continue;
            }
            int length = kMinMatch;
            for (int m = 0; m < count; m++) {
                uint32_t position_cost = here + PositionBits(found[m].distance - 1);
                for (; length <= found[m].length; length++) {
                    uint32_t c = position_cost + symbol_bits[length + 256 - kMinMatch];
                    if (c < cost[i + length]) {
                        cost[i + length] = c;
                        step[i + length] = {static_cast<uint16_t>(length), found[m].distance};
                    }
                }
            }
        }
        // Walk back from the end, then write the steps in order.
        Step path[kParse];
        int steps = 0;
        for (int i = n; i > 0; i -= step[i].length) path[steps++] = step[i];
        const int commit = from + std::min(n, kBlock);
        for (int k = steps - 1; k >= 0 && from < commit; k--) {
            const Step& s = path[k];
            if (s.length == 1) {
                PutSymbol(writer, text[static_cast<size_t>(from)]);
            } else {
                PutSymbol(writer, s.length + 256 - kMinMatch);
                PutPosition(writer, s.distance - 1);
            }
            from += s.length;
        }
        return from;
    }
};

}  // namespace

int Cmp2Pack(const uint8_t* in, int size, std::vector<uint8_t>* out) {
    out->clear();
    if (size <= 0 || in == nullptr) return 0;
    auto encoder = std::make_unique<Encoder>();
    Encoder& e = *encoder;
    e.text.assign(static_cast<size_t>(CMP2_WINDOW) + static_cast<size_t>(size) + 16, 0);
    std::memset(&e.text[CMP2_MAX_MATCH], ' ', CMP2_RING_START);
    std::memcpy(&e.text[CMP2_WINDOW], in, static_cast<size_t>(size));
    e.end = CMP2_WINDOW + size;
    e.head.assign(kHashSize, -1);
    e.chain.assign(CMP2_WINDOW, -1);
    Cmp2TreeStart(&e.tree);

    out->reserve(static_cast<size_t>(size) / 2 + 64);
    const uint8_t header[8] = {'F', 'F', 'C', '@', 0, 0, 0, 0};
    out->assign(header, header + 8);
    uint32_t stored = ~static_cast<uint32_t>(size);
    for (int k = 0; k < 4; k++) (*out)[static_cast<size_t>(4 + k)] = static_cast<uint8_t>(stored >> (8 * k));

    BitWriter writer(out);
    for (int from = e.base; from < e.end;) {
        from = e.EncodeBlock(writer, from, std::min(e.end, from + kParse));
    }
    writer.Finish();
    return 1;
}
