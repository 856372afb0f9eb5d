// Method 1 of the archive: the byte-oriented opcode decoder for streams tagged
// CMP1_TAG (literal runs, byte runs, near and far copies, byte and channel
// deltas, 16-bit word steps, short byte copies). It holds no state between calls.
// The format's facts (tag, header, opcodes, limits) live here; the encoder
// builds from the same list.
#pragma once

#include <cstdint>

// The four bytes that open a method-1 stream (a NUL follows, for messages).
inline constexpr char CMP1_TAG[] = "FFC!";
constexpr int CMP1_TAG_SIZE = 4;                      // bytes of the tag in a stream
constexpr int CMP1_HEADER_SIZE = CMP1_TAG_SIZE + 4;  // bytes: the tag and the decoded size

// The opcodes: the low four bits of each control byte. Opcodes up to
// CMP1_LAST_LONG take a long length field (the nibble, or 1 or 3 more bytes),
// the rest only the nibble.
enum Cmp1Opcode : int {
    CMP1_UNIQUE = 0,      // n literal bytes
    CMP1_RUN = 1,         // n copies of one byte; n = 0 (four-byte field) ends the stream
    CMP1_NEAR = 2,        // n bytes from 1-255 bytes back (one distance byte)
    CMP1_FAR = 3,         // n bytes from 1-65,535 bytes back (two distance bytes)
    CMP1_DELTA = 4,       // n bytes, each the previous one plus a step
    CMP1_DELTA_C = 5,     // n bytes over 1-8 interleaved channels, each with its step
    CMP1_DELTA_P = 6,     // little-endian word plus the nibble
    CMP1_DELTA_N = 7,     // big-endian word plus the nibble
    CMP1_DELTA_PX = 8,    // little-endian word minus the nibble
    CMP1_DELTA_NX = 9,    // big-endian word minus the nibble
    CMP1_BYTE_COPY = 10,  // one byte from 1-16 bytes back (distance = nibble + 1)
    CMP1_LAST_LONG = CMP1_DELTA_C,
    CMP1_LAST_OPCODE = CMP1_BYTE_COPY,
};

constexpr int CMP1_LONGEST = 65535;       // bytes: the largest length field
constexpr int CMP1_MOST_CHANNELS = 8;     // channels of CMP1_DELTA_C (the decoder's step table)
constexpr int CMP1_FAR_REACH = 65535;     // bytes a far copy reaches back
constexpr int CMP1_NEAR_REACH = 255;      // bytes a near copy reaches back
constexpr int CMP1_BYTE_COPY_REACH = 16;  // bytes a byte copy reaches back

// The end marker: a run whose length is 0 in the four-byte form.
inline constexpr uint8_t CMP1_END_MARKER[4] = {CMP1_RUN, 0, 0, 0};

// Cmp1Init has nothing to set up; Cmp1Remove ends a stream being decoded in
// pieces. Both return 1.
int Cmp1Init();
int Cmp1Remove();

// 1 when the first four bytes of buffer are CMP1_TAG, else 0 (also for null).
int Cmp1IsPacked(const void* buffer);

// Copies the decoded-size field (bytes 4-7, little-endian) into *size and
// returns 1; returns 0 for a null buffer. Does not test the tag.
int Cmp1GetSize(const void* buffer, int* size);

// The most bytes a stream of stored_length bytes (header included) can decode
// to: the most output per stored byte comes from a long-form run or copy, 65,535
// bytes for at least 5 bytes (control, three length bytes, an operand), so
// 13,107 per byte after the header. 0 for a stream no longer than its header;
// capped at the largest int.
int Cmp1LargestSize(long long stored_length);
constexpr int CMP1_MOST_BYTES_PER_CODED_BYTE = CMP1_LONGEST / 5;  // 13,107

// Decodes the whole stream source[0 .. source_length) into destination, which
// holds destination_size bytes. Returns 1 when the end marker is reached; the
// marker may come before destination_size bytes are written, and the bytes the
// stream does not reach keep their previous contents. Returns 0, with one log
// line giving the reason, for a stream that is shorter than its header or
// lacks the tag, a decoded size <= 0 or different from destination_size, an
// unknown opcode ("Unknown Opcode (%d)\n"), an opcode that would write past the
// decoded size, read before the start of the output, name a distance of 0 or
// a channel count outside 1-8, or read past the stream, and a stream that ends
// without its end marker. It never writes outside the destination.
int Cmp1Unpack(const void* source, int source_length, void* destination, int destination_size);

// ---- Decoding in pieces ---------------------------------------------------------
// One stream at a time: Cmp1Begin starts it, Cmp1Continue hands out its bytes
// piece by piece while the caller feeds the stored bytes in as it reads them.
// The bytes, and the refusals, equal those of Cmp1Unpack into a zeroed
// destination. The stream's state (about 192 KB: the 64 KB an op reaches
// back, 64 KB decoded ahead, room for the longest op) comes from the tracked
// heap from Cmp1Begin to the stream's end, failure or Cmp1Remove.

// The most stored bytes one op takes (a control byte, a three-byte length
// field and 65,535 literals): Cmp1Continue decodes an op only once all its
// bytes are in the input, so the caller's input buffer must hold this many.
constexpr int CMP1_INPUT_MINIMUM = 1 + 3 + CMP1_LONGEST;

// Starts a stream from its first CMP1_HEADER_SIZE bytes; stored_length is the
// whole stream's length, header included. Returns 1 with *size, the decoded
// size, or 0 with the reason logged ("Not a method-1 stream (%d bytes)\n",
// "Decoded size %d is not positive\n"); a stream in progress ends either way.
int Cmp1Begin(const void* header, int stored_length, int* size);

// Continues the stream: input[0 .. input_length) are its next stored bytes
// (after the header and after every byte consumed before), input_final 1 when
// they run to the stream's end. Writes the next bytes into piece until it
// holds capacity bytes or the decoded size is reached, unless it needs more
// input first: an op that is not wholly in an input that is not final waits
// for the next call. *consumed is the number of input bytes used (present the
// rest again, followed by the bytes after them) and *produced the bytes
// written. The last byte is handed out only once the end marker is read; the
// bytes after an early end marker are zeros. Returns 1, or 0 with one log line
// for every refusal of Cmp1Unpack past the header, and for no stream begun
// ("No method-1 stream begun\n"); a failed stream is over, and so is one whose
// last byte is handed out.
int Cmp1Continue(const void* input, int input_length, int input_final, void* piece, int capacity, int* consumed,
                 int* produced);
