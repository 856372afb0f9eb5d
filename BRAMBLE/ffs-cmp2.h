// Method 2 of the archive: the decoder for streams tagged CMP2_TAG, an LZ77 coder
// with a 4096-byte window whose literals and match lengths (4-60 bytes) are
// coded with an adaptive Huffman tree and whose positions use a fixed prefix
// table. Its state is one process-wide record owned from Cmp2Init to Cmp2Remove.
#pragma once

#include <cstddef>
#include <cstdint>

// The four bytes that open a method-2 stream (a NUL follows, for messages).
inline constexpr char CMP2_TAG[] = "FFC@";
constexpr int CMP2_TAG_SIZE = 4;                      // bytes of the tag in a stream
constexpr int CMP2_HEADER_SIZE = CMP2_TAG_SIZE + 4;  // bytes: the tag and the complemented size
constexpr int CMP2_WINDOW = 4096;        // bytes in the sliding window
constexpr int CMP2_MAX_MATCH = 60;       // longest match, bytes
constexpr int CMP2_THRESHOLD = 3;        // a match is at least CMP2_THRESHOLD + 1 bytes
constexpr int CMP2_SYMBOLS = 313;        // 256 literals and the 57 match lengths 4-60
constexpr int CMP2_TREE = 2 * CMP2_SYMBOLS - 1;  // nodes of the Huffman tree (625)
constexpr int CMP2_ROOT = CMP2_TREE - 1;         // index of the root node (624)
constexpr int CMP2_MAX_FREQ = 0x8000;    // root frequency that triggers a rebuild
constexpr int CMP2_RING_START = CMP2_WINDOW - CMP2_MAX_MATCH;  // 4036: spaces before it, zeros from it

// The fixed position code, band by band: the first index of the band (indexed
// by the first byte of a coded position), how many values of the upper six
// position bits it holds, how many indices each value spans, and the band's
// length (a position code in the band has length + 6 bits). The decoder and
// the encoder build their tables from this one list.
struct Cmp2PositionBand {
    int first, values, width, length;
};
inline constexpr Cmp2PositionBand CMP2_POSITION_BANDS[] = {
    {0, 1, 32, 3}, {32, 3, 16, 4}, {80, 8, 8, 5}, {144, 12, 4, 6}, {192, 24, 2, 7}, {240, 16, 1, 8}};

// The adaptive Huffman tree that codes literals and match lengths. The encoder
// keeps one too and applies the same rules, so both sides agree on every code.
// Nodes are ordered by frequency; the left child of a node is at an even index
// child[n] and the right child at child[n] + 1; child values >= CMP2_TREE are
// leaves (symbol = value - CMP2_TREE).
struct Cmp2Tree {
    uint16_t freq[CMP2_TREE + 1];                // node frequencies; freq[CMP2_TREE] = 0xFFFF stops searches
    uint16_t child[CMP2_TREE];                   // left child index, or CMP2_TREE + symbol for a leaf
    uint16_t parent[CMP2_TREE + CMP2_SYMBOLS];   // parent of each node; parent[CMP2_TREE + s] = node of leaf s
};

// The tree every stream starts from: all symbols with frequency 1.
void Cmp2TreeStart(Cmp2Tree* tree);

// Gathers the leaves with halved frequencies and builds the tree anew; called
// when the root frequency reaches CMP2_MAX_FREQ.
void Cmp2TreeRebuild(Cmp2Tree* tree);

// Counts one more occurrence of symbol, keeping the nodes ordered by frequency,
// in a tree whose root frequency is below CMP2_MAX_FREQ (Cmp2TreeUpdate
// rebuilds it first when it is not; a caller that must redo its own tables
// after a rebuild tests the root itself and calls this).
// on_swap(c, l) is told of every exchange of the nodes at positions c and l
// (their frequencies and subtrees), after it is made; a table built on the
// tree's shape patches itself there.
template <typename OnSwap>
inline void Cmp2TreeCount(Cmp2Tree* tree, int symbol, OnSwap on_swap) {
    // The arrays are reached through tree, each at its fixed offset from it,
    // so that the walk to the root (the decoder's costliest loop) needs one
    // base register. Indices as size_t: c + 1 then folds into the address of
    // freq[c + 1].
    size_t c = tree->parent[static_cast<size_t>(symbol) + CMP2_TREE];
    do {
        unsigned k = ++tree->freq[c];
        if (k > tree->freq[c + 1]) {
            // Move the node past its equals: swap it with the last node below k.
            uint16_t* freq = tree->freq;
            uint16_t* child = tree->child;
            uint16_t* parent = tree->parent;
            size_t l = c + 1;
            while (k > freq[l + 1]) l++;
            freq[c] = freq[l];
            freq[l] = static_cast<uint16_t>(k);
            size_t i = child[c];
            parent[i] = static_cast<uint16_t>(l);
            if (i < CMP2_TREE) parent[i + 1] = static_cast<uint16_t>(l);
            size_t j = child[l];
            child[l] = static_cast<uint16_t>(i);
            parent[j] = static_cast<uint16_t>(c);
            if (j < CMP2_TREE) parent[j + 1] = static_cast<uint16_t>(c);
            child[c] = static_cast<uint16_t>(j);
            on_swap(static_cast<unsigned>(c), static_cast<unsigned>(l));
            c = l;
        }
        c = tree->parent[c];
    } while (c != 0);
}

// Cmp2TreeCount after a rebuild when the root frequency has reached CMP2_MAX_FREQ.
template <typename OnSwap>
inline void Cmp2TreeUpdate(Cmp2Tree* tree, int symbol, OnSwap on_swap) {
    if (tree->freq[CMP2_ROOT] == CMP2_MAX_FREQ) Cmp2TreeRebuild(tree);
    Cmp2TreeCount(tree, symbol, on_swap);
}

inline void Cmp2TreeUpdate(Cmp2Tree* tree, int symbol) {
    Cmp2TreeUpdate(tree, symbol, [](unsigned, unsigned) {});
}

// Allocates the decoder state from the tracked heap (once; a second call while
// the state is held only resets it). Returns 1.
int Cmp2Init();

// Releases the state if held. Returns 1.
int Cmp2Remove();

// 1 when buffer is not null and starts with CMP2_TAG, else 0.
int Cmp2IsPacked(const void* buffer);

// *size = complement of bytes 4-7 (little-endian); returns 1, or 0 for null.
// Believes the header: see Cmp2GetSizeChecked before allocating for it.
int Cmp2GetSize(const void* buffer, int* size);

// The most bytes a stream of stored_length bytes (header included) can decode
// to. Every symbol costs at least one bit (a leaf next to the root), and the
// most output per bit comes from a match: at most CMP2_MAX_MATCH (60) bytes
// for at least 1 + 9 bits (the symbol, and the shortest position code: the
// first band's 3 + 6 bits), 6 bytes per bit or 48 per coded byte; a literal
// gives 1 byte per bit. 0 for a stream shorter than its header (or one with
// no coded bytes); capped at the largest int.
int Cmp2LargestSize(int stored_length);
constexpr int CMP2_MOST_BYTES_PER_CODED_BYTE = 8 * CMP2_MAX_MATCH / (1 + 3 + 6);  // 48

// Cmp2GetSize for a stream of stored_length bytes that has yet to be decoded:
// returns 1 with *size when the header is whole and its decoded size is
// greater than 0 and no more than Cmp2LargestSize(stored_length). Otherwise
// returns 0 and logs the reason ("Method-2 header cut short (%d bytes)\n",
// "Decoded size %d is not positive\n", or "Decoded size %d is more than %d
// stored bytes can hold\n"); *size is left alone. Does not test the tag.
int Cmp2GetSizeChecked(const void* buffer, int stored_length, int* size);

// Decodes the whole stream source[0 .. source_length) into destination, which
// holds destination_size bytes, from a fresh tree and a fresh window. Returns
// 1 when destination_size bytes were decoded from the stream's own bits.
// Returns 0 with one log line giving the reason: refused before anything is
// written for a source shorter than the header or without the tag, a decoded
// size <= 0, different from destination_size or beyond Cmp2LargestSize; and,
// with the destination holding partial output, for a stream that runs out of
// data: its symbols took bits from past its end ("Stream cut short: symbols
// read past its end (%d of %d bytes decoded)\n"). A valid stream holds every bit its symbols take (the
// last byte padded with zero bits); a reader refilling a byte at a time may
// fetch up to two bytes past the end, as zeros, but never uses them. Reads
// past the input take zeros, and nothing is ever written outside the
// destination. A damaged
// stream that does not run out gives wrong bytes with 1 (the format has no
// check value). Needs Cmp2Init first (a missing state is a fatal assertion).
// No allocation.
int Cmp2Unpack(const void* source, int source_length, void* destination, int destination_size);

// ---- Decoding in pieces ---------------------------------------------------------
// One stream at a time, through the process-wide state: Cmp2Begin starts it,
// Cmp2Continue hands out its bytes piece by piece while the caller feeds the
// stored bytes in as it reads them. The bytes equal those of Cmp2Unpack.
// Cmp2Unpack, Cmp2Init and Cmp2Begin end a stream in progress.

// Input the decoder needs to see at once before it goes on, unless the input
// holds the stream's last bytes: the most a refill of the bit buffer reads.
constexpr int CMP2_INPUT_MINIMUM = 8;  // bytes

// Starts a stream from its first CMP2_HEADER_SIZE bytes; stored_length is the
// whole stream's length, header included. Returns 1 with *size, the decoded
// size, or 0 with the reason logged, as Cmp2Unpack refuses a header ("Not a
// method-2 stream (%d bytes)\n" and those of Cmp2GetSizeChecked); nothing is
// begun then. Needs Cmp2Init first.
int Cmp2Begin(const void* header, int stored_length, int* size);

// Continues the stream: input[0 .. input_length) are its next stored bytes
// (after the header and after every byte consumed before), input_final 1 when
// they run to the stream's end. Writes the next bytes into piece until it
// holds capacity bytes or the stream's decoded size is reached, unless it
// needs more input first: when input_final is 0 it stops once fewer than
// CMP2_INPUT_MINIMUM input bytes are left. *consumed is the number of input
// bytes used (present the rest again, followed by the bytes after them) and
// *produced the bytes written. Returns 1, or 0 with one log line for a stream
// whose symbols take bits from past the end of the final input ("Stream cut
// short: symbols read past its end (%d of %d bytes decoded)\n") or when no
// stream is begun ("No method-2 stream begun\n"); a failed stream is over. The
// stream is over too once its last byte is handed out. Decodes ahead into the
// state's work buffer, so that pieces of any size cost the same; allocates
// nothing.
int Cmp2Continue(const void* input, int input_length, int input_final, void* piece, int capacity, int* consumed,
                 int* produced);
