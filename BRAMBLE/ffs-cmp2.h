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
