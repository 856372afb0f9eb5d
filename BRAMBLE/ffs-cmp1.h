// Method 1 of the archive: the byte-oriented opcode decoder for streams tagged
// "FFC!" (literal runs, byte runs, near and far copies, byte and channel deltas,
// 16-bit word steps, short byte copies). It holds no state between calls.
#pragma once

#include <cstdint>

constexpr int CMP1_HEADER_SIZE = 8;  // bytes: tag "FFC!" and the decoded size

// Nothing to set up or release; both return 1 (kept for symmetry with method 2).
int Cmp1Init();
int Cmp1Remove();

// 1 when the first four bytes of buffer are "FFC!", else 0 (also for null).
int Cmp1IsPacked(const void* buffer);

// Copies the decoded-size field (bytes 4-7, little-endian) into *size and
// returns 1; returns 0 for a null buffer. Does not test the tag.
int Cmp1GetSize(const void* buffer, int* size);

// Decodes the whole stream source[0 .. source_length) into destination, which
// holds destination_size bytes. Returns 1 when the end marker is reached.
// Returns 0 for a wrong tag, a decoded size <= 0 or different from
// destination_size, an unknown opcode (logged as "Unknown Opcode (%d)\n"), and
// any opcode that would read past the stream, write past the destination, read
// before the start of the output, or name a distance of 0 or a channel count
// outside 1-8. It never writes outside the destination; bytes the stream does
// not reach keep their previous contents.
int Cmp1Unpack(const void* source, int source_length, void* destination, int destination_size);
