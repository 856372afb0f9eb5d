// The method-2 encoder: binary-tree match finding over the 4096-byte window,
// an optimal parse of each block priced with the adaptive tree's current
// code lengths, and a bit writer that codes the chosen symbols with the same
// tree rules the decoder follows.
#include "ffs-cmp2-encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ffs-cmp2.h"

namespace {

constexpr int kMinMatch = CMP2_THRESHOLD + 1;  // 4 bytes
constexpr int kHashBits = 16;
constexpr int kHashSize = 1 << kHashBits;
// Positions committed per block. The code lengths are read from the tree at
// the start of each block; the parse looks one longest match further, so no
// match is cut at a block's end. (Tried 512-8192: 4096 and up pack best,
// by a hair over 2048.)
constexpr int kBlock = 4096;
constexpr int kParse = kBlock + CMP2_MAX_MATCH;
// Costs are counted in sixteenths of a bit.
constexpr int kCostScale = 16;
// Slots of the trees: twice the window, so that a slot is reused only by a
// position too far away to match.
constexpr int kTreeSlots = 2 * CMP2_WINDOW;
// Tree nodes visited per position at most. 48 finds as good matches as a
// search of the whole window on the reference samples (128 gains 0.005 %).
constexpr int kTreeDepth = 48;
// Positions whose matches are kept, by position mod kCached: a block parses
// again at most the last longest match of the block before.
constexpr int kCached = 128;
static_assert(kCached > 2 * CMP2_MAX_MATCH);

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

// First byte of the position code for the upper six bits, and its code length.
struct PositionEncodeTable {
    uint8_t first[64];
    uint8_t extra[64];
    constexpr PositionEncodeTable() : first(), extra() {
        int upper = 0;
        for (const Cmp2PositionBand& band : CMP2_POSITION_BANDS) {
            for (int v = 0; v < band.values; v++, upper++) {
                first[upper] = static_cast<uint8_t>(band.first + v * band.width);
                extra[upper] = static_cast<uint8_t>(band.length - 2);
            }
        }
    }
};
constexpr PositionEncodeTable kPositionCodes;

// Cost of the fixed position code for a position 0-4095 (distance - 1): the
// first byte and the extra bits.
inline int PositionBits(int position) { return kCostScale * (8 + kPositionCodes.extra[position >> 6]); }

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

    // Binary trees of the window's strings, one per 4-byte hash: each
    // position has a smaller and a greater subtree of older positions, so a
    // search walks from newer to older and meets, for every length, the
    // nearest position that matches that far.
    std::vector<int32_t> head;  // newest position of each hash, or -1
    std::vector<int32_t> son;   // two links per position, by position mod kTreeSlots
    int searched = 0;           // positions below this are in the trees

    // Matches found at the last kCached positions (at most one per length).
    Step cached[kCached][CMP2_MAX_MATCH];
    uint8_t cached_count[kCached];

    Cmp2Tree tree;
    uint32_t symbol_cost[CMP2_SYMBOLS];  // in 1/kCostScale bits
    uint8_t node_depth[CMP2_TREE];

    // Parse of one block: cheapest cost to reach each position and the step taken.
    uint32_t cost[kParse + 1];
    Step step[kParse + 1];
    Step path[kParse];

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

    // Matches at position, nearest first, each longer than the one before,
    // and inserts position into its tree. Returns their count; the last is the
    // longest.
    int SearchAndInsert(int position, Step* found) {
        const int limit = std::min(CMP2_MAX_MATCH, end - position);
        if (limit < kMinMatch) return 0;
        uint32_t h = Hash4(&text[static_cast<size_t>(position)]);
        int candidate = head[h];
        head[h] = position;
        int32_t* smaller = &son[static_cast<size_t>((position & (kTreeSlots - 1)) * 2)];
        int32_t* greater = smaller + 1;
        int smaller_length = 0, greater_length = 0;
        int best = kMinMatch - 1;
        int count = 0;
        const uint8_t* here = &text[static_cast<size_t>(position)];
        for (int depth = kTreeDepth;; depth--) {
            if (candidate < 0 || position - candidate > CMP2_WINDOW || depth == 0) {
                *smaller = *greater = -1;
                break;
            }
            int32_t* pair = &son[static_cast<size_t>((candidate & (kTreeSlots - 1)) * 2)];
            const uint8_t* there = &text[static_cast<size_t>(candidate)];
            int length = std::min(smaller_length, greater_length);
            if (there[length] == here[length]) {
                length = MatchLength(candidate, position, limit);
                if (length > best) {
                    best = length;
                    found[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(position - candidate)};
                    if (length >= limit) {
                        // The same string: it takes over the candidate's subtrees.
                        *smaller = pair[0];
                        *greater = pair[1];
                        break;
                    }
                }
            }
            if (there[length] < here[length]) {
                *smaller = candidate;
                smaller = pair + 1;
                candidate = *smaller;
                smaller_length = length;
            } else {
                *greater = candidate;
                greater = pair;
                candidate = *greater;
                greater_length = length;
            }
        }
        return count;
    }

    // Matches at position (searched once, then read from the cache), at most
    // limit bytes long.
    int FindMatches(int position, int limit, Step* found) {
        for (; searched <= position; searched++) {
            int slot = searched & (kCached - 1);
            cached_count[slot] = static_cast<uint8_t>(SearchAndInsert(searched, cached[slot]));
        }
        int slot = position & (kCached - 1);
        int count = 0;
        for (int m = 0; m < cached_count[slot]; m++) {
            found[count] = cached[slot][m];
            if (found[count].length >= limit) {
                found[count].length = static_cast<uint16_t>(limit);
                if (limit >= kMinMatch) count++;
                break;
            }
            count++;
        }
        return count;
    }

    // Prices every symbol from the tree as it stands: the mean of its code
    // length now and log2(root count / leaf count), the length its share
    // earns as the tree adapts (0.02 % smaller than code lengths alone).
    // A parent counts more than either child and the nodes are ordered by
    // count, so every parent lies above its children and one downward pass
    // finds all depths.
    void PriceSymbols() {
        node_depth[CMP2_ROOT] = 0;
        for (int n = CMP2_ROOT - 1; n >= 0; n--) {
            node_depth[n] = static_cast<uint8_t>(node_depth[tree.parent[n]] + 1);
        }
        for (int s = 0; s < CMP2_SYMBOLS; s++) {
            unsigned leaf = tree.parent[s + CMP2_TREE];
            double share = std::log2(static_cast<double>(tree.freq[CMP2_ROOT]) / tree.freq[leaf]);
            symbol_cost[s] = static_cast<uint32_t>((share + node_depth[leaf]) / 2 * kCostScale + 0.5);
        }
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

    // The cheapest cost of the first i bytes after from, and the last step
    // taken, for every i up to n, at the prices in symbol_cost.
    void Parse(int from, int n) {
        cost[0] = 0;
        for (int i = 1; i <= n; i++) cost[i] = UINT32_MAX;
        Step found[CMP2_MAX_MATCH];
        for (int i = 0; i < n; i++) {
            int position = from + i;
            uint32_t here = cost[i];
            uint32_t literal = here + symbol_cost[text[static_cast<size_t>(position)]];
            if (literal < cost[i + 1]) {
                cost[i + 1] = literal;
                step[i + 1] = {1, 0};
            }
            int count = FindMatches(position, std::min(CMP2_MAX_MATCH, n - i), found);
            if (count == 0) continue;
            int length = kMinMatch;
            for (int m = 0; m < count; m++) {
                uint32_t position_cost = here + PositionBits(found[m].distance - 1);
                for (; length <= found[m].length; length++) {
                    uint32_t c = position_cost + symbol_cost[length + 256 - kMinMatch];
                    if (c < cost[i + length]) {
                        cost[i + length] = c;
                        step[i + length] = {static_cast<uint16_t>(length), found[m].distance};
                    }
                }
            }
        }
    }

    // Parses text[from, to) and writes the symbols of its first kBlock bytes
    // or more (to the end of the step that crosses kBlock). Returns the
    // position after the last symbol written.
    int EncodeBlock(BitWriter& writer, int from, int to) {
        const int n = to - from;
        PriceSymbols();
        Parse(from, n);
        // Walk back from the end, then write the steps in order.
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
    e.son.assign(2 * kTreeSlots, -1);
    Cmp2TreeStart(&e.tree);

    out->reserve(static_cast<size_t>(size) / 2 + 64);
    out->assign(CMP2_TAG, CMP2_TAG + CMP2_TAG_SIZE);
    const uint32_t stored = ~static_cast<uint32_t>(size);
    for (int k = 0; k < 4; k++) out->push_back(static_cast<uint8_t>(stored >> (8 * k)));

    BitWriter writer(out);
    for (int from = e.base; from < e.end;) {
        from = e.EncodeBlock(writer, from, std::min(e.end, from + kParse));
    }
    writer.Finish();
    return 1;
}
