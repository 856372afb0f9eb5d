// Tests of the method-1 decoder: each opcode on the format's example streams,
// and streams that break the format's limits, which must fail with their
// reason in the log and without writing outside the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "ffs-cmp1.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test runs between MemoryInit and MemoryRemove, so every decode has the memory system ready.
class Cmp1Test : public ::testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }
    void TearDown() override { MemoryRemove(); }
};

// A stream with the header for size and the opcodes given (end marker not added).
Bytes Stream(int size, const Bytes& opcodes) {
    // The header is the tag followed by the 4-byte decoded size. memcpy writes the size in the
    // machine's byte order, so these streams match the hand-written headers below (3,0,0,0 for 3)
    // on little-endian hosts.
    Bytes s(CMP1_TAG, CMP1_TAG + CMP1_TAG_SIZE);
    s.resize(CMP1_HEADER_SIZE);
    std::memcpy(&s[CMP1_TAG_SIZE], &size, 4);
    s.insert(s.end(), opcodes.begin(), opcodes.end());
    return s;
}

// The end marker is 4 bytes: in the wrong-tag case, 12 listed bytes plus the marker give the
// logged 16.
const Bytes kEnd(std::begin(CMP1_END_MARKER), std::end(CMP1_END_MARKER));

// Takes the left side by value and appends the right, so opcode lists and markers can be joined in
// one expression.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes into a buffer with guard bytes on both sides; checks the guards.
int Unpack(const Bytes& stream, int size, Bytes* out) {
    // The destination has 16 guard bytes of 0xEE on each side. Any write outside it changes a
    // guard.
    Bytes area(static_cast<size_t>(size) + 32, 0xEE);
    int ok = Cmp1Unpack(stream.data(), static_cast<int>(stream.size()), area.data() + 16, size);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 16), Bytes(16, 0xEE)) << "written before the destination";
    EXPECT_EQ(Bytes(area.end() - 16, area.end()), Bytes(16, 0xEE)) << "written past the destination";
    // The result is the destination only, including any bytes the decoder left at 0xEE, which
    // EndMarkerEndsEarly relies on.
    out->assign(area.begin() + 16, area.end() - 16);
    return ok;
}

TEST_F(Cmp1Test, DecodesEachOpcode) {
    struct Case {
        const char* what;
        Bytes opcodes;  // before the end marker
        Bytes expected;
    };
    // In the control byte, the high nibble is the count and the low nibble is the opcode (0x30 is
    // three literals, 0x51 a run of 5). A zero count in the run cases takes the next byte plus 15
    // (1 gives 16, 0xFF gives 270). If that byte is zero too, two bytes follow, low first
    // (0x10,0x01 gives 272). In delta-c, 0x65,0x02,0x01,0xFF is six bytes over two channels
    // stepping +1 and -1: 7C,7E becomes 7D,7D,7E,7C,7F,7B.
    const Case kCases[] = {
        {"unique abc", {0x30, 'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"run of 5", {0x51, 'x'}, Bytes(5, 'x')},
        {"run of 16, two-byte field", {0x01, 0x01, 'y'}, Bytes(16, 'y')},
        {"run of 270, two-byte field", {0x01, 0xFF, 'y'}, Bytes(270, 'y')},
        {"run of 272, four-byte field", {0x01, 0x00, 0x10, 0x01, 'y'}, Bytes(272, 'y')},
        {"near copy overlapping: a b, distance 2, length 6", {0x20, 'a', 'b', 0x62, 0x02},
         {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
        {"far copy, two-byte distance", {0x30, 'a', 'b', 'c', 0x33, 0x03, 0x00}, {'a', 'b', 'c', 'a', 'b', 'c'}},
        {"delta step 2 after 0x78", {0x10, 0x78, 0x34, 0x02}, {0x78, 0x7A, 0x7C, 0x7E}},
        {"delta wraps modulo 256", {0x10, 0xFE, 0x34, 0x01}, {0xFE, 0xFF, 0x00, 0x01}},
        {"delta-c two channels +1 -1", {0x20, 0x7C, 0x7E, 0x65, 0x02, 0x01, 0xFF},
         {0x7C, 0x7E, 0x7D, 0x7D, 0x7E, 0x7C, 0x7F, 0x7B}},
        {"delta-p adds to the little-endian word", {0x20, 0x7F, 0x7B, 0x36}, {0x7F, 0x7B, 0x82, 0x7B}},
        {"delta-n adds to the big-endian word", {0x20, 0x82, 0x7B, 0x17}, {0x82, 0x7B, 0x82, 0x7C}},
        {"delta-px wraps 0x0000 - 1", {0x20, 0x00, 0x00, 0x18}, {0x00, 0x00, 0xFF, 0xFF}},
        {"delta-nx subtracts from the big-endian word", {0x20, 0x12, 0x00, 0x29}, {0x12, 0x00, 0x11, 0xFE}},
        {"byte copy nibble 0 repeats the last byte", {0x20, 'p', 'q', 0x0A}, {'p', 'q', 'q'}},
        {"byte copy nibble 15 reaches 16 back",
         {0xF0 + 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 0x10, 'p', 0xFA},
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'a'}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        // The header's size, the destination size and the expected length are all the same number,
        // so any byte too many or too few is caught.
        EXPECT_EQ(Unpack(Stream(static_cast<int>(c.expected.size()), c.opcodes + kEnd), static_cast<int>(c.expected.size()), &out), 1);
        EXPECT_EQ(out, c.expected);
    }
}

// The end marker ends the stream even before the decoded size is reached;
// the rest of the destination keeps what it held.
TEST_F(Cmp1Test, EndMarkerEndsEarly) {
    Bytes out;
    // The header promises 6 bytes, but the marker stops decoding after 3, so the last three keep
    // the guard fill.
    EXPECT_EQ(Unpack(Stream(6, Bytes{0x30, 'a', 'b', 'c'} + kEnd), 6, &out), 1);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 0xEE, 0xEE, 0xEE}));
}

// Each refusal fails the decode with one log line giving its reason (the
// control byte's offset counts the 8 header bytes).
TEST_F(Cmp1Test, RefusesStreamsThatBreakTheLimitsWithTheirReason) {
    struct Case {
        const char* what;
        Bytes stream;
        int size;
        const char* log;
    };
    // Offsets count the 8 header bytes, so a control byte after 0x10,'a' sits at byte 10. In "copy
    // past the destination", one literal is written and then 4 bytes are copied from position 1:
    // 1+4 is 5, over the size of 4. In "word step with one earlier byte", opcode 6 needs 2 earlier
    // bytes and only 1 exists.
    const Case kCases[] = {
        {"wrong tag", Bytes{'F', 'F', 'C', '@', 3, 0, 0, 0, 0x30, 'a', 'b', 'c'} + kEnd, 3,
         "Not a method-1 stream (16 bytes)\n"},
        {"header cut short", Bytes{'F', 'F', 'C', '!', 3, 0}, 3, "Not a method-1 stream (6 bytes)\n"},
        {"decoded size 0", Stream(0, kEnd), 0, "Decoded size 0 does not fit the destination (0)\n"},
        {"negative decoded size", Stream(-5, kEnd), 0, "Decoded size -5 does not fit the destination (0)\n"},
        {"size differs from the destination", Stream(3, Bytes{0x30, 'a', 'b', 'c'} + kEnd), 4,
         "Decoded size 3 does not fit the destination (4)\n"},
        {"no end marker", Stream(3, {0x30, 'a', 'b', 'c'}), 3, "Stream ends without its end marker\n"},
        {"literals past the stream", Stream(3, {0x30, 'a'}), 3, "Opcode 0 at byte 8 cut short\n"},
        {"length field cut short", Stream(300, {0x01, 0x00, 0x10}), 300, "Opcode 1 at byte 8 cut short\n"},
        {"run byte missing", Stream(3, {0x31}), 3, "Opcode 1 at byte 8 cut short\n"},
        {"far distance cut short", Stream(4, {0x10, 'a', 0x33, 0x01}), 4, "Opcode 3 at byte 10 cut short\n"},
        {"delta-c steps past the stream", Stream(5, {0x10, 'a', 0x45, 0x02, 1}), 5, "Opcode 5 at byte 10 cut short\n"},
        {"run past the destination", Stream(3, Bytes{0x41, 'x'} + kEnd), 3,
         "Opcode 1 at byte 8 writes past the decoded size (4 bytes at 0 of 3)\n"},
        {"literals past the destination", Stream(2, Bytes{0x30, 'a', 'b', 'c'} + kEnd), 2,
         "Opcode 0 at byte 8 writes past the decoded size (3 bytes at 0 of 2)\n"},
        {"copy past the destination", Stream(4, Bytes{0x10, 'a', 0x42, 0x01} + kEnd), 4,
         "Opcode 2 at byte 10 writes past the decoded size (4 bytes at 1 of 4)\n"},
        {"word step past the destination", Stream(3, Bytes{0x30, 'a', 'b', 'c', 0x16} + kEnd), 3,
         "Opcode 6 at byte 12 writes past the decoded size (2 bytes at 3 of 3)\n"},
        {"copy distance 0", Stream(4, Bytes{0x10, 'a', 0x32, 0x00} + kEnd), 4, "Copy distance 0 at byte 10\n"},
        {"copy before the output start", Stream(4, Bytes{0x10, 'a', 0x32, 0x02} + kEnd), 4,
         "Opcode 2 at byte 10 reaches before the output start (distance 2, 1 written)\n"},
        {"far copy before the output start", Stream(4, Bytes{0x10, 'a', 0x33, 0x00, 0x01} + kEnd), 4,
         "Opcode 3 at byte 10 reaches before the output start (distance 256, 1 written)\n"},
        {"delta with no earlier byte", Stream(3, Bytes{0x34, 0x01} + kEnd), 3,
         "Opcode 4 at byte 8 reaches before the output start (distance 1, 0 written)\n"},
        {"delta-c with fewer earlier bytes than channels", Stream(5, Bytes{0x10, 'a', 0x45, 0x02, 1, 1} + kEnd), 5,
         "Opcode 5 at byte 10 reaches before the output start (distance 2, 1 written)\n"},
        {"word step with one earlier byte", Stream(3, Bytes{0x10, 'a', 0x16} + kEnd), 3,
         "Opcode 6 at byte 10 reaches before the output start (distance 2, 1 written)\n"},
        {"byte copy before the output start", Stream(3, Bytes{0x20, 'a', 'b', 0x2A} + kEnd), 3,
         "Opcode 10 at byte 11 reaches before the output start (distance 3, 2 written)\n"},
        {"delta-c with 0 channels", Stream(4, Bytes{0x10, 'a', 0x35, 0x00} + kEnd), 4,
         "Channel count out of range (0) at byte 10\n"},
        {"delta-c with 9 channels",
         Stream(20, Bytes{0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x35, 0x09, 1, 1, 1, 1, 1, 1, 1, 1, 1} + kEnd), 20,
         "Channel count out of range (9) at byte 18\n"},
        {"opcode 11", Stream(4, Bytes{0x10, 'a', 0x3B} + kEnd), 4, "Unknown Opcode (11)\n"},
        {"opcode 15", Stream(4, Bytes{0x10, 'a', 0x3F} + kEnd), 4, "Unknown Opcode (15)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The capture collects the log lines of this case only. Each refusal must log exactly its
        // one line.
        LogCapture log;
        Bytes out;
        // The guard check in Unpack also runs on failure, so a refused stream must not have
        // written outside the destination before it stopped.
        EXPECT_EQ(Unpack(c.stream, c.size, &out), 0);
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST_F(Cmp1Test, HeaderHelpers) {
    // The size 1704 read back by Cmp1GetSize is the one Stream wrote. Changing byte 3 alters the
    // last tag byte, so Cmp1IsPacked no longer recognises the stream.
    Bytes s = Stream(1704, kEnd);
    int size = 0;
    EXPECT_EQ(Cmp1IsPacked(s.data()), 1);
    EXPECT_EQ(Cmp1GetSize(s.data(), &size), 1);
    EXPECT_EQ(size, 1704);
    EXPECT_EQ(Cmp1GetSize(nullptr, &size), 0);
    EXPECT_EQ(Cmp1IsPacked(nullptr), 0);
    s[3] = '@';
    EXPECT_EQ(Cmp1IsPacked(s.data()), 0);
    EXPECT_EQ(Cmp1Init(), 1);
    EXPECT_EQ(Cmp1Remove(), 1);
}

}  // namespace
