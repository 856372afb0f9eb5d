// Method 2 of the archive: the decoder for streams tagged "FFC@", an LZ77 coder
// with a 4096-byte window whose literals and match lengths (4-60 bytes) are
// coded with an adaptive Huffman tree and whose positions use a fixed prefix
// table. Its state is one process-wide record owned from Cmp2Init to Cmp2Remove.
#pragma once

#include <cstdint>

constexpr int CMP2_HEADER_SIZE = 8;      // bytes: tag "FFC@" and the complemented size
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

// Counts one more occurrence of symbol, keeping the nodes ordered by frequency.
inline void Cmp2TreeUpdate(Cmp2Tree* tree, int symbol) {
    uint16_t* freq = tree->freq;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;
    if (freq[CMP2_ROOT] == CMP2_MAX_FREQ) Cmp2TreeRebuild(tree);
    unsigned c = parent[symbol + CMP2_TREE];
    do {
        unsigned k = ++freq[c];
        if (k > freq[c + 1]) {
            // Move the node past its equals: swap it with the last node below k.
            unsigned l = c + 1;
            while (k > freq[l + 1]) l++;
            freq[c] = freq[l];
            freq[l] = static_cast<uint16_t>(k);
            unsigned i = child[c];
            parent[i] = static_cast<uint16_t>(l);
            if (i < CMP2_TREE) parent[i + 1] = static_cast<uint16_t>(l);
            unsigned j = child[l];
            child[l] = static_cast<uint16_t>(i);
            parent[j] = static_cast<uint16_t>(c);
            if (j < CMP2_TREE) parent[j + 1] = static_cast<uint16_t>(c);
            child[c] = static_cast<uint16_t>(j);
            c = l;
        }
        c = parent[c];
    } while (c != 0);
}

// Allocates the decoder state from the tracked heap (once; a second call while
// the state is held only resets it). Returns 1.
int Cmp2Init();

// Releases the state if held. Returns 1.
int Cmp2Remove();

// 1 when buffer is not null and starts with "FFC@", else 0.
int Cmp2IsPacked(const void* buffer);

// *size = complement of bytes 4-7 (little-endian); returns 1, or 0 for null.
int Cmp2GetSize(const void* buffer, int* size);

// Decodes the whole stream source[0 .. source_length) into destination, which
// holds destination_size bytes, from a fresh tree and a fresh window. Returns
// 0 (refused, nothing written) without the tag, for a decoded size <= 0, or
// for a decoded size different from destination_size; otherwise returns 1.
// Past the header there is no failure: a damaged stream gives wrong bytes, but
// never a write outside the destination, and reads past the input take zeros.
// Needs Cmp2Init first (a missing state is a fatal assertion). No allocation.
int Cmp2Unpack(const void* source, int source_length, void* destination, int destination_size);
