// The method-2 encoder used by the tools: an optimal parse of the input into
// literals and 4-60 byte matches within the 4096-byte window, priced with the
// adaptive Huffman model's current code lengths, written as exactly the bit
// stream that Cmp2Unpack reads.
#pragma once

#include <cstdint>
#include <vector>

// Replaces *out with a whole method-2 stream (CMP2_TAG header included) that
// Cmp2Unpack decodes to in[0 .. size). Returns 1, or 0 (out left empty) when
// size <= 0, which the format cannot describe.
int Cmp2Pack(const uint8_t* in, int size, std::vector<uint8_t>* out);
