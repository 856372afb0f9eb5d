// The method-1 encoder used by the tools: chooses among literal runs, byte runs,
// near and far copies, byte and channel deltas, 16-bit word steps and short byte
// copies the cheapest way to describe the input, and ends with the end marker.
#pragma once

#include <cstdint>
#include <vector>

// Replaces *out with a whole method-1 stream (CMP1_TAG header included) that
// Cmp1Unpack decodes to in[0 .. size). Returns 1, or 0 (out left empty) when
// size <= 0, which the format cannot describe.
int Cmp1Pack(const uint8_t* in, int size, std::vector<uint8_t>* out);
