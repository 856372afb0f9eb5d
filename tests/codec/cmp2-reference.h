// A straightforward method-2 decoder written directly from the format's rules:
// a 16-bit bit buffer refilled a byte at a time, single-bit tree walks, its own
// copy of the tree rules and a 4096-byte ring. The tests and fuzz targets
// compare the fast decoder and the encoder against it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

// Symbols 0 to 255 are literals and 256 to 312 are matches; Decode turns symbol c into a length of
// c - 252, so 256 copies 4 bytes and 312 copies 60.
constexpr int N = 4096, F = 60, THRESHOLD = 3, N_CHAR = 256 - THRESHOLD + F;
// The tree has 625 nodes with the root at R; once the root's count reaches MAX_FREQ, Update halves
// the counts through Reconst.
constexpr int T = N_CHAR * 2 - 1, R = T - 1, MAX_FREQ = 0x8000;

struct Decoder {
    const uint8_t* in = nullptr;
    // Reading starts at index 8, just past the tag and the stored size.
    int in_length = 0, in_index = 8;
    int past = 0;  // zero bytes taken past the end of the stream
    // The next unread bits sit left-aligned in bits, with valid of them meaningful and zeros
    // below.
    uint16_t bits = 0;
    uint8_t valid = 0;
    uint16_t freq[T + 1];
    uint16_t son[T];
    uint16_t prnt[T + N_CHAR];
    uint8_t ring[N + F - 1];

    int NextByte() {
        if (in_index < in_length) return in[in_index++];
        past++;
        return 0;
    }
    // Bits the symbols decoded so far took from past the end of the stream.
    int BitsPast() const { return past * 8 - valid; }
    void Refill() {
        while (valid <= 8) {
            // Each byte lands just below the bits already held: with valid 0 it fills the top
            // byte, with valid 8 the low byte, leaving 9 to 16 bits for GetBit or GetByte.
            bits = static_cast<uint16_t>(bits | (NextByte() << (8 - valid)));
            valid = static_cast<uint8_t>(valid + 8);
        }
    }
    int GetBit() {
        Refill();
        int b = bits >> 15;
        bits = static_cast<uint16_t>(bits << 1);
        valid--;
        return b;
    }
    int GetByte() {
        Refill();
        int b = bits >> 8;
        bits = static_cast<uint16_t>(bits << 8);
        valid = static_cast<uint8_t>(valid - 8);
        return b;
    }
    // Leaves fill nodes 0 to 312 with son set to symbol + T, which marks a leaf; node j joins the
    // pair i and i + 1, so bit 0 picks son[j] and bit 1 picks son[j] + 1.
    void StartHuff() {
        for (int i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = static_cast<uint16_t>(i + T);
            prnt[i + T] = static_cast<uint16_t>(i);
        }
        for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
            freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
            son[j] = static_cast<uint16_t>(i);
            prnt[i] = prnt[i + 1] = static_cast<uint16_t>(j);
        }
        // The 0xFFFF count past the last node stops Update's search, and the root's parent 0 ends
        // its climb.
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }
    // Moves the leaves to the front with their counts halved (rounded up), inserts each pair's sum
    // where counts stay nondecreasing, and then relinks every parent.
    void Reconst() {
        int j = 0;
        for (int i = 0; i < T; i++) {
            if (son[i] >= T) {
                freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
                son[j] = son[i];
                j++;
            }
        }
        for (int i = 0, j2 = N_CHAR; j2 < T; i += 2, j2++) {
            unsigned f = freq[i] + freq[i + 1];
            int k = j2 - 1;
            while (f < freq[k]) k--;
            k++;
            for (int m = j2; m > k; m--) {
                freq[m] = freq[m - 1];
                son[m] = son[m - 1];
            }
            freq[k] = static_cast<uint16_t>(f);
            son[k] = static_cast<uint16_t>(i);
        }
        for (int i = 0; i < T; i++) {
            int k = son[i];
            if (k >= T) prnt[k] = static_cast<uint16_t>(i);
            else prnt[k] = prnt[k + 1] = static_cast<uint16_t>(i);
        }
    }
    // Raises each count from the symbol's leaf to the root; a count that outgrows its right
    // neighbour swaps places with the furthest node still below it, keeping counts sorted by
    // index.
    void Update(int c0) {
        if (freq[R] == MAX_FREQ) Reconst();
        int c = prnt[c0 + T];
        do {
            unsigned k = ++freq[c];
            if (k > freq[c + 1]) {
                int l = c + 1;
                while (k > freq[l + 1]) l++;
                freq[c] = freq[l];
                freq[l] = static_cast<uint16_t>(k);
                int i = son[c];
                prnt[i] = static_cast<uint16_t>(l);
                if (i < T) prnt[i + 1] = static_cast<uint16_t>(l);
                int j = son[l];
                son[l] = static_cast<uint16_t>(i);
                prnt[j] = static_cast<uint16_t>(c);
                if (j < T) prnt[j + 1] = static_cast<uint16_t>(c);
                son[c] = static_cast<uint16_t>(j);
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
    int DecodeChar() {
        unsigned c = son[R];
        while (c < T) c = son[c + GetBit()];
        c -= T;
        Update(static_cast<int>(c));
        return static_cast<int>(c);
    }
    // Gives a position's upper six bits from its first byte, with fewer byte values per upper
    // value in each later band.
    static int Upper(int i) {
        if (i < 32) return 0;
        if (i < 80) return 1 + (i - 32) / 16;
        if (i < 144) return 4 + (i - 80) / 8;
        if (i < 192) return 12 + (i - 144) / 4;
        if (i < 240) return 24 + (i - 192) / 2;
        return 48 + (i - 240);
    }
    static int Length(int i) {
        return i < 32 ? 3 : i < 80 ? 4 : i < 144 ? 5 : i < 192 ? 6 : i < 240 ? 7 : 8;
    }
    // Byte 100 gives upper 6 and three extra bits, making 800 to 807, whose low six bits give
    // positions 416 to 423.
    int DecodePosition() {
        int i = GetByte();
        int c = Upper(i) << 6;
        int j = Length(i) - 2;
        while (j--) i = (i << 1) + GetBit();
        return c | (i & 0x3F);
    }
};

// Decodes a whole stream (header included) to size bytes; empty on a refused
// header. *bits_past, when given, receives the bits that the symbols took from
// past the end of the stream (a valid stream takes none).
inline std::vector<uint8_t> Decode(const uint8_t* stream, int length, int* bits_past = nullptr) {
    std::vector<uint8_t> out;
    if (bits_past) *bits_past = 0;
    if (length < 8 || std::memcmp(stream, "FFC@", 4) != 0) return out;
    uint32_t stored;
    std::memcpy(&stored, stream + 4, 4);
    // A zero or negative complemented size is refused.
    int size = static_cast<int>(~stored);
    if (size <= 0) return out;
    auto* d = new Decoder;
    d->in = stream;
    d->in_length = length;
    d->StartHuff();
    // The first 4036 slots hold spaces and the next 60 zeros, and writing starts at 4036.
    for (int i = 0; i < N - F; i++) d->ring[i] = ' ';
    for (int i = N - F; i < N + F - 1; i++) d->ring[i] = 0;
    int r = N - F;
    out.resize(static_cast<size_t>(size));
    int count = 0;
    while (count < size) {
        int c = d->DecodeChar();
        if (c < 256) {
            out[static_cast<size_t>(count++)] = static_cast<uint8_t>(c);
            d->ring[r++] = static_cast<uint8_t>(c);
            r &= N - 1;
        } else {
            // Position p starts the copy p + 1 bytes back, so p = 0 at the start reads slot 4035,
            // a space.
            int i = (r - d->DecodePosition() - 1) & (N - 1);
            int j = c - 255 + THRESHOLD;
            // Copying a byte at a time lets a match overlap its own output: one 'a' and a 9-byte
            // match at position 0 give ten.
            for (int k = 0; k < j; k++) {
                uint8_t b = d->ring[(i + k) & (N - 1)];
                if (count < size) out[static_cast<size_t>(count)] = b;
                count++;
                d->ring[r++] = b;
                r &= N - 1;
            }
        }
    }
    if (bits_past) *bits_past = d->BitsPast();
    delete d;
    return out;
}

}  // namespace reference
