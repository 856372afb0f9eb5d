// Method 1 of the archive: the opcode decoder for CMP1_TAG streams. One forward
// pass over the stream in memory, writing straight into the caller's buffer;
// every length, distance and channel count is checked before it is used, and
// every refusal logs its reason through Refuse.
#include "ffs-cmp1.h"

#include <cstring>

#include "bramble-core.h"

namespace {

// A refusal: "return Refuse(LogPrintf(reason, ...));" logs why the stream is
// refused (one line) and returns 0.
inline int Refuse(int /*logged*/) { return 0; }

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
    return buffer != nullptr && std::memcmp(buffer, CMP1_TAG, CMP1_TAG_SIZE) == 0;
}

int Cmp1GetSize(const void* buffer, int* size) {
    if (buffer == nullptr) return 0;
    CheckPointer(size);
    int32_t stored;
    std::memcpy(&stored, static_cast<const uint8_t*>(buffer) + CMP1_TAG_SIZE, 4);
    *size = stored;
    return 1;
}

int Cmp1Unpack(const void* source, int source_length, void* destination, int destination_size) {
    // The length first: the tag test reads four bytes.
    if (source_length < CMP1_HEADER_SIZE || !Cmp1IsPacked(source)) {
        return Refuse(LogPrintf("Not a method-1 stream (%d bytes)\n", source_length));
    }
    int size = 0;
    Cmp1GetSize(source, &size);
    if (size <= 0 || size != destination_size) {
        return Refuse(LogPrintf("Decoded size %d does not fit the destination (%d)\n", size, destination_size));
    }
    CheckPointer(destination);

    const uint8_t* start = static_cast<const uint8_t*>(source);
    const uint8_t* in = start + CMP1_HEADER_SIZE;
    const uint8_t* in_end = start + source_length;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int done = 0;  // bytes written so far

    for (;;) {
        if (in >= in_end) return Refuse(LogPrintf("Stream ends without its end marker\n"));
        const int at = static_cast<int>(in - start);  // offset of the control byte, for the reasons
        int control = *in++;
        int opcode = control & 15;
        int n = control >> 4;
        if (opcode > CMP1_LAST_OPCODE) return Refuse(LogPrintf("Unknown Opcode (%d)\n", opcode));
        if (opcode <= CMP1_LAST_LONG && n == 0) {
            // Long form: one more byte for 16-270, three more for 0-65,535.
            if (in_end - in < 1) return Refuse(LogPrintf("Opcode %d at byte %d cut short\n", opcode, at));
            n = *in++;
            if (n != 0) {
                n += 15;
            } else {
                if (in_end - in < 2) return Refuse(LogPrintf("Opcode %d at byte %d cut short\n", opcode, at));
                n = in[0] | (in[1] << 8);
                in += 2;
            }
        }
        if (opcode == CMP1_RUN && n == 0) return 1;  // the end marker

        // Operand bytes after the field, bytes read before the output end,
        // and bytes written.
        int operands = 0, back = 0, length = n;
        switch (opcode) {
        case CMP1_UNIQUE: operands = n; break;
        case CMP1_RUN: operands = 1; break;
        case CMP1_NEAR: operands = 1; break;
        case CMP1_FAR: operands = 2; break;
        case CMP1_DELTA: operands = 1; back = 1; break;
        case CMP1_DELTA_C:
            if (in_end - in < 1) return Refuse(LogPrintf("Opcode %d at byte %d cut short\n", opcode, at));
            back = in[0];
            if (back < 1 || back > CMP1_MOST_CHANNELS) {
                return Refuse(LogPrintf("Channel count out of range (%d) at byte %d\n", back, at));
            }
            operands = 1 + back;
            break;
        case CMP1_BYTE_COPY: back = n + 1; length = 1; break;
        default: back = 2; length = 2; break;  // word steps
        }
        if (in_end - in < operands) return Refuse(LogPrintf("Opcode %d at byte %d cut short\n", opcode, at));
        if (opcode == CMP1_NEAR || opcode == CMP1_FAR) {
            back = opcode == CMP1_NEAR ? in[0] : in[0] | (in[1] << 8);
            if (back == 0) return Refuse(LogPrintf("Copy distance 0 at byte %d\n", at));
        }
        if (back > done) {
            return Refuse(LogPrintf("Opcode %d at byte %d reaches before the output start (distance %d, %d written)\n",
                                    opcode, at, back, done));
        }
        if (length > size - done) {
            return Refuse(LogPrintf("Opcode %d at byte %d writes past the decoded size (%d bytes at %d of %d)\n",
                                    opcode, at, length, done, size));
        }

        uint8_t* to = out + done;
        switch (opcode) {
        case CMP1_UNIQUE:
            std::memcpy(to, in, static_cast<size_t>(n));
            break;
        case CMP1_RUN:
            std::memset(to, in[0], static_cast<size_t>(n));
            break;
        case CMP1_NEAR:
        case CMP1_FAR:
            CopyForward(to, back, n);
            break;
        case CMP1_DELTA: {
            const uint8_t step = in[0];
            uint8_t value = to[-1];
            for (int k = 0; k < n; k++) {
                value = static_cast<uint8_t>(value + step);
                to[k] = value;
            }
            break;
        }
        case CMP1_DELTA_C: {
            const int channels = back;
            uint8_t steps[CMP1_MOST_CHANNELS];
            std::memcpy(steps, in + 1, static_cast<size_t>(channels));
            for (int k = 0, ch = 0; k < n; k++) {
                to[k] = static_cast<uint8_t>(to[k - channels] + steps[ch]);
                if (++ch == channels) ch = 0;
            }
            break;
        }
        case CMP1_BYTE_COPY:
            to[0] = to[-back];
            break;
        default: {  // word steps
            bool big_endian = opcode == CMP1_DELTA_N || opcode == CMP1_DELTA_NX;
            bool subtract = opcode == CMP1_DELTA_PX || opcode == CMP1_DELTA_NX;
            unsigned word = big_endian ? (to[-2] << 8) | to[-1] : to[-2] | (to[-1] << 8);
            word = (subtract ? word - n : word + n) & 0xFFFF;
            to[big_endian ? 1 : 0] = static_cast<uint8_t>(word);
            to[big_endian ? 0 : 1] = static_cast<uint8_t>(word >> 8);
            break;
        }
        }
        in += operands;
        done += length;
    }
}
