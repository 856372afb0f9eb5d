// CRC-32 computed the slow way, with each table entry built on the spot, as
// the reference that the library's table-driven Crc32 is checked and timed
// against.
#pragma once

#include <cstddef>
#include <cstdint>

// The entry for one index: reverse the byte, eight steps of shift-left-and-xor
// with 0x04C11DB7, reverse the 32 bits.
inline uint32_t SlowCrcEntry(uint32_t index) {
    uint32_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (index & (1u << bit)) reversed |= 1u << (7 - bit);
    uint32_t value = reversed << 24;
    for (int step = 0; step < 8; ++step) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (value & (1u << bit)) result |= 1u << (31 - bit);
    return result;
}

inline uint32_t SlowCrc32(const unsigned char* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = SlowCrcEntry((crc ^ data[i]) & 0xFF) ^ (crc >> 8);
    return ~crc;
}
