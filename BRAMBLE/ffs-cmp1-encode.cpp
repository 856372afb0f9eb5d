// The method-1 encoder: a shortest-path parse over the input in which every
// position offers the longest run, byte delta, channel delta (2-8 channels),
// near and far copy, word step and short byte copy that starts there, priced
// in stream bytes; literals between them are gathered into literal runs.
#include "ffs-cmp1-encode.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "ffs-cmp1.h"

namespace {

constexpr int kMostLength = CMP1_LONGEST;
constexpr int kMostChannels = CMP1_MOST_CHANNELS;
constexpr int kHashBits = 16;
constexpr int kChainDepth = 16;     // candidates looked at per position
constexpr int kMinCopy = 3;
// A copy found this long is carried to the next position (one byte shorter,
// same distance) instead of searching again. Without it, periodic input costs
// a search that runs to the end of the copy at every position (25 s per MB
// for "ab" repeated); with it, a long copy is searched once per its length
// less this. 1-2 KB keeps the corpus within 0.01 % of a search at every
// position; shorter carries cost compression, longer ones speed on short
// periods.
constexpr int kCarriedCopy = 1024;
// Bytes parsed at a time; bounds the parse's memory (16 bytes per byte).
constexpr int kChunk = 1 << 20;

// Bytes of a long-form length field.
inline int FieldBytes(int n) { return n <= 15 ? 1 : n <= 270 ? 2 : 4; }

// One step of the parse: how the bytes before a position were reached.
struct Step {
    uint8_t opcode;
    uint8_t value;     // channel count, word step, or byte-copy distance - 1
    uint16_t distance; // copies
    int32_t length;    // bytes produced (1 for a literal)
};

// Per position k: how many positions from k on continue the pattern "step
// of channel c repeats" (c = 0: the byte repeats). Kept as a window that moves
// forward with the parse, so each length is found in amortised constant time.
class PatternLengths {
public:
    PatternLengths(const uint8_t* in, int size, int c) : in_(in), size_(size), c_(c) {}
    // Number of consecutive positions from k (k >= 1) that continue the pattern.
    int At(int k) {
        if (k >= size_) return 0;
        if (k == known_ + 1 && length_ > 0) {
            known_ = k;
            length_--;
            return length_;
        }
        known_ = k;
        length_ = 0;
        for (int j = k; j < size_ && length_ < kMostLength && Continues(j); j++) length_++;
        return length_;
    }

private:
    bool Continues(int j) const {
        if (c_ == 0) return in_[j] == in_[j - 1];
        if (j < 2 * c_) return false;
        return static_cast<uint8_t>(in_[j] - in_[j - c_]) == static_cast<uint8_t>(in_[j - c_] - in_[j - 2 * c_]);
    }
    const uint8_t* in_;
    int size_;
    int c_;
    int known_ = -2;  // position whose length is length_
    int length_ = 0;
};

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void Long(int opcode, int n) {
        if (n <= 15) {
            out_->push_back(static_cast<uint8_t>((n << 4) | opcode));
        } else if (n <= 270) {
            out_->push_back(static_cast<uint8_t>(opcode));
            out_->push_back(static_cast<uint8_t>(n - 15));
        } else {
            out_->push_back(static_cast<uint8_t>(opcode));
            out_->push_back(0);
            out_->push_back(static_cast<uint8_t>(n));
            out_->push_back(static_cast<uint8_t>(n >> 8));
        }
    }
    void Short(int opcode, int v) { out_->push_back(static_cast<uint8_t>((v << 4) | opcode)); }
    void Byte(int b) { out_->push_back(static_cast<uint8_t>(b)); }
    void Bytes(const uint8_t* p, int n) { out_->insert(out_->end(), p, p + n); }

private:
    std::vector<uint8_t>* out_;
};

struct Parser {
    const uint8_t* in;
    int size;
    int from = 0;                  // the chunk being parsed: in[from, to)
    int to = 0;
    // Indexed by position - from:
    std::vector<uint32_t> cost;    // cheapest stream bytes to produce in[from, k)
    std::vector<Step> step;        // the step that reaches k on that path
    std::vector<int32_t> literals; // length of the literal run ending at k on that path
    std::vector<PatternLengths> patterns;  // c = 0 (repeats) and 1-8 (deltas)
    std::vector<int32_t> head;
    std::vector<int32_t> chain;    // previous position with the same hash, by position mod 65536

    // The copies offered at position carried_at, for the next position.
    int carried_at = -1;
    int carried_far_length = 0, carried_far_distance = 0, carried_near_length = 0, carried_near_distance = 0;

    void Relax(int at, uint32_t price, Step s) {
        size_t here = static_cast<size_t>(at - from), there = here + static_cast<size_t>(s.length);
        uint32_t c = cost[here] + price;
        if (c < cost[there]) {
            cost[there] = c;
            step[there] = s;
            literals[there] = 0;
        }
    }

    static uint32_t Hash3(const uint8_t* p) {
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Longest copy at i, and the longest one within 255 bytes.
    void FindCopies(int i, int limit, int* far_length, int* far_distance, int* near_length, int* near_distance) {
        *far_length = *near_length = 0;
        if (limit < kMinCopy) return;
        int candidate = head[Hash3(in + i)];
        for (int depth = 0; depth < kChainDepth && candidate >= 0; depth++) {
            int distance = i - candidate;
            if (distance > CMP1_FAR_REACH) break;
            int best = std::max(*far_length, distance <= CMP1_NEAR_REACH ? *near_length : *far_length);
            if (best < limit && in[candidate + best] == in[i + best]) {
                int n = 0;
                while (n < limit && in[candidate + n] == in[i + n]) n++;
                if (n > *far_length) {
                    *far_length = n;
                    *far_distance = distance;
                }
                if (distance <= CMP1_NEAR_REACH && n > *near_length) {
                    *near_length = n;
                    *near_distance = distance;
                }
            }
            int next = chain[static_cast<size_t>(candidate & 0xFFFF)];
            if (next >= candidate) break;
            candidate = next;
        }
    }

    void Insert(int i) {
        if (i + kMinCopy > size) return;
        uint32_t h = Hash3(in + i);
        chain[static_cast<size_t>(i & 0xFFFF)] = head[h];
        head[h] = i;
    }

    void Start() {
        head.assign(1u << kHashBits, -1);
        chain.assign(65536, -1);
        for (int c = 0; c <= kMostChannels; c++) patterns.emplace_back(in, size, c);
    }

    // The offers of one position i (k = i - from; left = bytes the chunk and
    // a length field still allow), one step per opcode family. Each relaxes
    // the cost of the position its opcode reaches.

    // A literal, extending the run of literals that reaches i.
    void OfferLiteral(size_t k) {
        int run = literals[k];
        uint32_t header = run == 0 || run == 15 ? 1 : run == 270 ? 2 : run == kMostLength ? 1 : 0;
        uint32_t c = cost[k] + 1 + header;
        if (c < cost[k + 1]) {
            cost[k + 1] = c;
            step[k + 1] = Step{CMP1_UNIQUE, 0, 0, 1};
            literals[k + 1] = run == kMostLength ? 1 : run + 1;
        }
    }

    // The byte at i repeated; returns the length of the repeat.
    int OfferRun(int i, int left) {
        int repeat = std::min(left, 1 + patterns[0].At(i + 1));
        Relax(i, static_cast<uint32_t>(FieldBytes(repeat) + 1), Step{CMP1_RUN, 0, 0, repeat});
        return repeat;
    }

    // Byte deltas (one channel) and channel deltas (2-8 channels).
    void OfferDeltas(int i, int left) {
        for (int ch = 1; ch <= kMostChannels && ch <= i; ch++) {
            int n = std::min(left, ch + patterns[static_cast<size_t>(ch)].At(i + ch));
            if (n < 2 || (ch > 1 && n <= ch + 1)) continue;
            uint32_t price = static_cast<uint32_t>(FieldBytes(n) + 1 + (ch == 1 ? 0 : ch));
            uint8_t opcode = static_cast<uint8_t>(ch == 1 ? CMP1_DELTA : CMP1_DELTA_C);
            Relax(i, price, Step{opcode, static_cast<uint8_t>(ch), 0, n});
        }
    }

    // A word step of 0-15 either way, in either byte order (the first that fits).
    void OfferWordStep(int i, int left) {
        if (i < 2 || left < 2) return;
        unsigned le_before = in[i - 2] | (in[i - 1] << 8), le_now = in[i] | (in[i + 1] << 8);
        unsigned be_before = (in[i - 2] << 8) | in[i - 1], be_now = (in[i] << 8) | in[i + 1];
        struct Word { int opcode; unsigned step; };
        const Word words[] = {{CMP1_DELTA_P, (le_now - le_before) & 0xFFFF},
                              {CMP1_DELTA_PX, (le_before - le_now) & 0xFFFF},
                              {CMP1_DELTA_N, (be_now - be_before) & 0xFFFF},
                              {CMP1_DELTA_NX, (be_before - be_now) & 0xFFFF}};
        for (const Word& w : words) {
            if (w.step <= 15) {
                Relax(i, 1, Step{static_cast<uint8_t>(w.opcode), static_cast<uint8_t>(w.step), 0, 2});
                return;
            }
        }
    }

    // The nearest earlier copy of the byte at i within reach of a byte copy.
    void OfferByteCopy(int i) {
        for (int d = 1; d <= CMP1_BYTE_COPY_REACH && d <= i; d++) {
            if (in[i - d] == in[i]) {
                Relax(i, 1, Step{CMP1_BYTE_COPY, static_cast<uint8_t>(d - 1), 0, 1});
                return;
            }
        }
    }

    // The longest near copy and, when longer, the longest far copy. A long
    // copy offered at the position before is offered again one byte shorter.
    void OfferCopies(int i, int left) {
        int far_length = 0, far_distance = 0, near_length = 0, near_distance = 0;
        if (carried_at == i - 1 && carried_far_length > kCarriedCopy) {
            far_length = carried_far_length - 1;
            far_distance = carried_far_distance;
            near_length = carried_near_length - 1;
            near_distance = carried_near_distance;
        } else {
            FindCopies(i, left, &far_length, &far_distance, &near_length, &near_distance);
        }
        carried_at = i;
        carried_far_length = far_length;
        carried_far_distance = far_distance;
        carried_near_length = near_length;
        carried_near_distance = near_distance;
        if (near_length >= kMinCopy) {
            Relax(i, static_cast<uint32_t>(FieldBytes(near_length) + 1),
                  Step{CMP1_NEAR, 0, static_cast<uint16_t>(near_distance), near_length});
        }
        if (far_length >= kMinCopy + 1 && far_length > near_length) {
            Relax(i, static_cast<uint32_t>(FieldBytes(far_length) + 2),
                  Step{CMP1_FAR, 0, static_cast<uint16_t>(far_distance), far_length});
        }
    }

    // Finds the cheapest way to produce in[from, to).
    void Parse() {
        size_t n = static_cast<size_t>(to - from);
        cost.assign(n + 1, UINT32_MAX);
        step.assign(n + 1, Step{});
        literals.assign(n + 1, 0);
        cost[0] = 0;

        for (int i = from; i < to; i++) {
            const int left = std::min(to - i, kMostLength);
            OfferLiteral(static_cast<size_t>(i - from));
            int repeat = OfferRun(i, left);
            OfferDeltas(i, left);
            OfferWordStep(i, left);
            OfferByteCopy(i);
            // Copies are not worth looking for inside a long run.
            if (repeat < 32) OfferCopies(i, left);
            Insert(i);
        }
    }

    // Writes the opcodes of the parse of in[from, to).
    void Write(std::vector<uint8_t>* out) {
        std::vector<Step> path;
        for (int k = to - from; k > 0; k -= step[static_cast<size_t>(k)].length) path.push_back(step[static_cast<size_t>(k)]);
        std::reverse(path.begin(), path.end());
        Writer w(out);
        int at = from;
        for (size_t p = 0; p < path.size();) {
            const Step& s = path[p];
            if (s.opcode == CMP1_UNIQUE) {
                // Gather the literals that follow one another, at most 65,535 per run.
                int n = 0;
                while (p < path.size() && path[p].opcode == CMP1_UNIQUE && n < kMostLength) {
                    n++;
                    p++;
                }
                w.Long(CMP1_UNIQUE, n);
                w.Bytes(in + at, n);
                at += n;
                continue;
            }
            switch (s.opcode) {
            case CMP1_RUN:
                w.Long(CMP1_RUN, s.length);
                w.Byte(in[at]);
                break;
            case CMP1_NEAR:
                w.Long(CMP1_NEAR, s.length);
                w.Byte(s.distance);
                break;
            case CMP1_FAR:
                w.Long(CMP1_FAR, s.length);
                w.Byte(s.distance & 0xFF);
                w.Byte(s.distance >> 8);
                break;
            case CMP1_DELTA:
                w.Long(CMP1_DELTA, s.length);
                w.Byte(in[at] - in[at - 1]);
                break;
            case CMP1_DELTA_C:
                w.Long(CMP1_DELTA_C, s.length);
                w.Byte(s.value);
                for (int j = 0; j < s.value; j++) w.Byte(in[at + j] - in[at + j - s.value]);
                break;
            default:  // word steps and byte copies
                w.Short(s.opcode, s.value);
                break;
            }
            at += s.length;
            p++;
        }
    }
};

}  // namespace

int Cmp1Pack(const uint8_t* in, int size, std::vector<uint8_t>* out) {
    out->clear();
    if (size <= 0 || in == nullptr) return 0;
    out->assign(CMP1_TAG, CMP1_TAG + CMP1_TAG_SIZE);
    for (int k = 0; k < 4; k++) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * k)));
    auto parser = std::make_unique<Parser>();
    parser->in = in;
    parser->size = size;
    parser->Start();
    for (int from = 0; from < size; from += std::min(size - from, kChunk)) {
        parser->from = from;
        parser->to = from + std::min(size - from, kChunk);
        parser->Parse();
        parser->Write(out);
    }
    out->insert(out->end(), std::begin(CMP1_END_MARKER), std::end(CMP1_END_MARKER));
    return 1;
}
