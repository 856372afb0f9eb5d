// Method 1 of the archive: the opcode decoder for "FFC!" streams. One forward
// pass over the stream in memory, writing straight into the caller's buffer;
// every length, distance and channel count is checked before it is used.
#include "ffs-cmp1.h"

#include <cstring>

#include "bramble-core.h"

namespace {

enum : int {
    CMP1_UNIQUE = 0,     // n literal bytes
    CMP1_RUN = 1,        // n copies of one byte; n = 0 ends the stream
    CMP1_NEAR = 2,       // n bytes from 1-255 bytes back
    CMP1_FAR = 3,        // n bytes from 1-65,535 bytes back
    CMP1_DELTA = 4,      // n bytes, each the previous one plus a step
    CMP1_DELTA_C = 5,    // n bytes over 1-8 interleaved channels, each with its step
    CMP1_DELTA_P = 6,    // little-endian word plus the nibble
    CMP1_DELTA_N = 7,    // big-endian word plus the nibble
    CMP1_DELTA_PX = 8,   // little-endian word minus the nibble
    CMP1_DELTA_NX = 9,   // big-endian word minus the nibble
    CMP1_BYTE_COPY = 10, // one byte from 1-16 bytes back
    CMP1_LAST_OPCODE = 10,
};

constexpr int kMostChannels = 8;  // size of the step table of CMP1_DELTA_C

// Forward byte-by-byte copy: when the source overlaps the bytes being written
// the pattern repeats, which the format relies on.
inline void CopyForward(uint8_t* to, int distance, int length) {
    const uint8_t* from = to - distance;
    if (distance >= length) {
        std::memcpy(to, from, static_cast<size_t>(length));
    } else if (distance == 1) {
        std::memset(to, from[0], static_cast<size_t>(length));
    } else {
        for (int k = 0; k < length; k++) to[k] = from[k];
    }
}

}  // namespace

int Cmp1Init() { return 1; }

int Cmp1Remove() { return 1; }

int Cmp1IsPacked(const void* buffer) {
    return buffer != nullptr && std::memcmp(buffer, "FFC!", 4) == 0;
}

int Cmp1GetSize(const void* buffer, int* size) {
    if (buffer == nullptr) return 0;
    SetSourcePos();
    AssertPointer(size);
    int32_t stored;
    std::memcpy(&stored, static_cast<const uint8_t*>(buffer) + 4, 4);
    *size = stored;
    return 1;
}

int Cmp1Unpack(const void* source, int source_length, void* destination, int destination_size) {
    if (source_length < CMP1_HEADER_SIZE || !Cmp1IsPacked(source)) return 0;
    int size = 0;
    Cmp1GetSize(source, &size);
    if (size <= 0 || size != destination_size) return 0;
    SetSourcePos();
    AssertPointer(destination);

    const uint8_t* in = static_cast<const uint8_t*>(source) + CMP1_HEADER_SIZE;
    const uint8_t* in_end = static_cast<const uint8_t*>(source) + source_length;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int done = 0;  // bytes written so far

    for (;;) {
        if (in >= in_end) return 0;  // the stream ends without its end marker
        int control = *in++;
        int opcode = control & 15;
        int n = control >> 4;
        if (opcode > CMP1_LAST_OPCODE) {
            LogPrintf("Unknown Opcode (%d)\n", opcode);
            return 0;
        }
        if (opcode <= CMP1_DELTA_C && n == 0) {
            // Long form: one more byte for 16-270, three more for 0-65,535.
            if (in_end - in < 1) return 0;
            n = *in++;
            if (n != 0) {
                n += 15;
            } else {
                if (in_end - in < 2) return 0;
                n = in[0] | (in[1] << 8);
                in += 2;
            }
        }
        const int room = size - done;
        const long left = in_end - in;
        uint8_t* to = out + done;
        switch (opcode) {
        case CMP1_UNIQUE:
            if (n > room || n > left) return 0;
            std::memcpy(to, in, static_cast<size_t>(n));
            in += n;
            break;
        case CMP1_RUN:
            if (n == 0) return 1;  // the end marker
            if (n > room || left < 1) return 0;
            std::memset(to, *in++, static_cast<size_t>(n));
            break;
        case CMP1_NEAR:
        case CMP1_FAR: {
            int width = opcode == CMP1_NEAR ? 1 : 2;
            if (left < width) return 0;
            int distance = width == 1 ? in[0] : in[0] | (in[1] << 8);
            in += width;
            if (distance == 0 || distance > done || n > room) return 0;
            CopyForward(to, distance, n);
            break;
        }
        case CMP1_DELTA: {
            if (left < 1 || done < 1 || n > room) return 0;
            uint8_t step = *in++;
            uint8_t value = to[-1];
            for (int k = 0; k < n; k++) {
                value = static_cast<uint8_t>(value + step);
                to[k] = value;
            }
            break;
        }
        case CMP1_DELTA_C: {
            if (left < 1) return 0;
            int channels = *in++;
            if (channels < 1 || channels > kMostChannels || left - 1 < channels) return 0;
            uint8_t steps[kMostChannels];
            std::memcpy(steps, in, static_cast<size_t>(channels));
            in += channels;
            if (done < channels || n > room) return 0;
            for (int k = 0, ch = 0; k < n; k++) {
                to[k] = static_cast<uint8_t>(to[k - channels] + steps[ch]);
                if (++ch == channels) ch = 0;
            }
            break;
        }
        case CMP1_DELTA_P:
        case CMP1_DELTA_N:
        case CMP1_DELTA_PX:
        case CMP1_DELTA_NX: {
            if (done < 2 || room < 2) return 0;
            bool big_endian = opcode == CMP1_DELTA_N || opcode == CMP1_DELTA_NX;
            bool subtract = opcode == CMP1_DELTA_PX || opcode == CMP1_DELTA_NX;
            unsigned word = big_endian ? (to[-2] << 8) | to[-1] : to[-2] | (to[-1] << 8);
            word = (subtract ? word - n : word + n) & 0xFFFF;
            to[big_endian ? 1 : 0] = static_cast<uint8_t>(word);
            to[big_endian ? 0 : 1] = static_cast<uint8_t>(word >> 8);
            n = 2;
            break;
        }
        case CMP1_BYTE_COPY:
            if (done < n + 1 || room < 1) return 0;
            to[0] = to[-(n + 1)];
            n = 1;
            break;
        }
        done += n;
    }
}
