// Method 1 of the archive: the opcode decoder for CMP1_TAG streams. One forward
// pass over the stream, writing straight into the caller's buffer (whole) or
// into a window that keeps what ops reach back to (in pieces); every length,
// distance and channel count is checked before it is used, and every refusal
// logs its reason through Refuse.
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

// One run of the decoder over the input it has: ops are decoded whole, each
// only once all its bytes are in the input.
struct Run {
    const uint8_t* in;     // input: the stream's bytes from in_offset on
    int in_length;
    int in_index;          // next control byte
    bool final;            // the input runs to the stream's end
    long long in_offset;   // offset of in[0] in the stream, for the reasons
    uint8_t* out;          // output: out[done] is the next byte
    int done;
    int stop;              // ops are decoded while done is below stop
    long long base;        // bytes of the stream decoded before out[0] (negative when
                           // out[0 .. -base) holds no output yet)
    int size;              // the stream's decoded size
    bool ended;            // the end marker was met
};

// Decodes ops until out[stop] is reached (and, with every byte decoded, the
// next op read), the end marker is met, or (input
// not final) the next op is not wholly in the input. Returns 1 then, or 0
// with the reason logged.
int Decode(Run* r) {
    const uint8_t* const in_start = r->in;
    const uint8_t* in = in_start + r->in_index;
    const uint8_t* const in_end = in_start + r->in_length;
    uint8_t* const out = r->out;
    int done = r->done;
    const int size = r->size;
    int result = 1;
    // Waits for input (returns 1 with nothing of the op consumed) or, at the
    // stream's end, refuses with the reason.
    auto short_of = [&](const uint8_t* op, int opcode, int at) {
        in = op;
        if (!r->final) return 1;
        return Refuse(LogPrintf("Opcode %d at byte %d cut short\n", opcode, at));
    };

    // Once every byte is decoded the next op is read too: it must be the end
    // marker.
    while (done < r->stop || r->base + done == size) {
        if (in >= in_end) {
            if (r->final) result = Refuse(LogPrintf("Stream ends without its end marker\n"));
            break;
        }
        const uint8_t* const op = in;
        const int at = static_cast<int>(r->in_offset + (in - in_start));  // offset of the control byte
        const long long written = r->base + done;                          // bytes decoded so far
        int control = *in++;
        int opcode = control & 15;
        int n = control >> 4;
        if (opcode > CMP1_LAST_OPCODE) {
            result = Refuse(LogPrintf("Unknown Opcode (%d)\n", opcode));
            break;
        }
        if (opcode <= CMP1_LAST_LONG && n == 0) {
            // Long form: one more byte for 16-270, three more for 0-65,535.
            if (in_end - in < 1) {
                result = short_of(op, opcode, at);
                break;
            }
            n = *in++;
            if (n != 0) {
                n += 15;
            } else {
                if (in_end - in < 2) {
                    result = short_of(op, opcode, at);
                    break;
                }
                n = in[0] | (in[1] << 8);
                in += 2;
            }
        }
        if (opcode == CMP1_RUN && n == 0) {  // the end marker
            r->ended = true;
            break;
        }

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
            if (in_end - in < 1) {
                result = short_of(op, opcode, at);
                break;
            }
            back = in[0];
            if (back < 1 || back > CMP1_MOST_CHANNELS) {
                result = Refuse(LogPrintf("Channel count out of range (%d) at byte %d\n", back, at));
                break;
            }
            operands = 1 + back;
            break;
        case CMP1_BYTE_COPY: back = n + 1; length = 1; break;
        default: back = 2; length = 2; break;  // word steps
        }
        if (!result || in == op) break;
        if (in_end - in < operands) {
            result = short_of(op, opcode, at);
            break;
        }
        if (opcode == CMP1_NEAR || opcode == CMP1_FAR) {
            back = opcode == CMP1_NEAR ? in[0] : in[0] | (in[1] << 8);
            if (back == 0) {
                result = Refuse(LogPrintf("Copy distance 0 at byte %d\n", at));
                break;
            }
        }
        if (back > written) {
            result = Refuse(LogPrintf("Opcode %d at byte %d reaches before the output start (distance %d, %d written)\n",
                                      opcode, at, back, static_cast<int>(written)));
            break;
        }
        if (length > size - written) {
            result = Refuse(LogPrintf("Opcode %d at byte %d writes past the decoded size (%d bytes at %d of %d)\n",
                                      opcode, at, length, static_cast<int>(written), size));
            break;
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
    r->in_index = static_cast<int>(in - in_start);
    r->done = done;
    return result;
}

// Decoding in pieces: the last CMP1_FAR_REACH bytes decoded (the farthest any
// op reaches back), then up to WORK_BYTES decoded ahead, then room for the
// longest op that starts before the stop.
constexpr int HISTORY_BYTES = 65536;
constexpr int WORK_BYTES = 65536;
constexpr int WORK_TOTAL = HISTORY_BYTES + WORK_BYTES + CMP1_LONGEST;
static_assert(HISTORY_BYTES >= CMP1_FAR_REACH, "the history holds what the farthest copy reaches");

// The stream in progress, from the tracked heap while one is begun.
struct Cmp1Stream {
    int size;         // bytes the stream decodes to
    int delivered;    // bytes handed out
    long long consumed;  // stored bytes consumed, header included
    int fill;         // work[HISTORY_BYTES .. fill) decoded ahead, ...
    int served;       // ... work[.. served) of them handed out
    long long base;   // bytes decoded before work[0]
    bool ended;       // the end marker was met: the rest are zeros
    uint8_t work[WORK_TOTAL];
};
Cmp1Stream* g_stream = nullptr;

void StreamEnd() {
    if (g_stream != nullptr) MemoryFree(&g_stream, static_cast<int>(sizeof(Cmp1Stream)));
}

}  // namespace

int Cmp1Init() { return 1; }

int Cmp1Remove() {
    StreamEnd();
    return 1;
}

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

int Cmp1LargestSize(long long stored_length) {
    if (stored_length <= CMP1_HEADER_SIZE) return 0;
    long long most = (stored_length - CMP1_HEADER_SIZE) * CMP1_MOST_BYTES_PER_CODED_BYTE;
    return most > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(most);
}

namespace {

// The header's refusals, shared by the whole decode and the pieces.
int CheckHeader(const void* source, int source_length, int* size) {
    // The length first: the tag test reads four bytes.
    if (source_length < CMP1_HEADER_SIZE || !Cmp1IsPacked(source)) {
        return Refuse(LogPrintf("Not a method-1 stream (%d bytes)\n", source_length));
    }
    Cmp1GetSize(source, size);
    if (*size <= 0) return Refuse(LogPrintf("Decoded size %d is not positive\n", *size));
    return 1;
}

}  // namespace

int Cmp1Unpack(const void* source, int source_length, void* destination, int destination_size) {
    int size = 0;
    if (source_length >= CMP1_HEADER_SIZE && Cmp1IsPacked(source)) Cmp1GetSize(source, &size);
    if (source_length < CMP1_HEADER_SIZE || !Cmp1IsPacked(source)) {
        return Refuse(LogPrintf("Not a method-1 stream (%d bytes)\n", source_length));
    }
    if (size <= 0 || size != destination_size) {
        return Refuse(LogPrintf("Decoded size %d does not fit the destination (%d)\n", size, destination_size));
    }
    CheckPointer(destination);
    Run run{static_cast<const uint8_t*>(source), source_length, CMP1_HEADER_SIZE, true, 0,
            static_cast<uint8_t*>(destination), 0, size, 0, size, false};
    if (!Decode(&run)) return 0;
    if (!run.ended) return Refuse(LogPrintf("Stream ends without its end marker\n"));
    return 1;
}

int Cmp1Begin(const void* header, int stored_length, int* size) {
    CheckPointer(size);
    StreamEnd();
    int decoded = 0;
    if (!CheckHeader(header, stored_length, &decoded)) return 0;
    g_stream = static_cast<Cmp1Stream*>(MemoryAlloc(static_cast<int>(sizeof(Cmp1Stream))));
    g_stream->size = decoded;
    g_stream->consumed = CMP1_HEADER_SIZE;
    g_stream->fill = g_stream->served = HISTORY_BYTES;
    g_stream->base = -HISTORY_BYTES;
    *size = decoded;
    return 1;
}

int Cmp1Continue(const void* input, int input_length, int input_final, void* piece, int capacity, int* consumed,
                 int* produced) {
    CheckPointer(consumed);
    CheckPointer(produced);
    *consumed = 0;
    *produced = 0;
    if (g_stream == nullptr) return Refuse(LogPrintf("No method-1 stream begun\n"));
    if (input_length < 0 || capacity < 0) {
        StreamEnd();
        return Refuse(LogPrintf("Negative input or piece length\n"));
    }
    if (input_length > 0) CheckPointer(input);
    if (capacity > 0) CheckPointer(piece);
    Cmp1Stream* s = g_stream;
    uint8_t* to = static_cast<uint8_t*>(piece);
    Run run{static_cast<const uint8_t*>(input), input_length, 0, input_final != 0, s->consumed,
            s->work, 0, 0, 0, s->size, s->ended};
    int sound = 1;
    for (;;) {
        // Hand out what is decoded already; after the end marker, zeros. The
        // last byte waits for the end marker, so that a stream without one
        // fails here as it does decoded whole.
        int ready = s->fill - s->served;
        if (!s->ended && ready > s->size - 1 - s->delivered) ready = s->size - 1 - s->delivered;
        int want = capacity - *produced;
        int n = ready < want ? ready : want;
        if (n > 0) {
            std::memcpy(to + *produced, s->work + s->served, static_cast<size_t>(n));
            s->served += n;
            s->delivered += n;
            *produced += n;
        }
        want = capacity - *produced;
        if (s->ended && want > 0 && s->served == s->fill) {
            int rest = s->size - s->delivered;
            n = rest < want ? rest : want;
            std::memset(to + *produced, 0, static_cast<size_t>(n));
            s->delivered += n;
            *produced += n;
        }
        if (*produced == capacity || s->delivered == s->size || s->ended) break;
        // All handed out: keep the history and decode ahead.
        if (s->served == s->fill && s->fill > HISTORY_BYTES) {
            std::memmove(s->work, s->work + s->fill - HISTORY_BYTES, HISTORY_BYTES);
            s->base += s->fill - HISTORY_BYTES;
            s->fill = s->served = HISTORY_BYTES;
        }
        run.done = s->fill;
        run.stop = HISTORY_BYTES + WORK_BYTES;
        run.base = s->base;
        run.ended = false;
        sound = Decode(&run);
        s->ended = run.ended;
        bool progress = run.done > s->fill || run.ended;
        s->fill = run.done;
        if (!sound || !progress) break;  // refused, or waiting for input
    }
    *consumed = run.in_index;
    s->consumed += run.in_index;
    if (!sound) {
        StreamEnd();
        return 0;
    }
    if (s->delivered == s->size) StreamEnd();
    return 1;
}
