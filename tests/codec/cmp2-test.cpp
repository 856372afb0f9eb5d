// Tests of the method-2 decoder: the format's own example streams, refused
// headers, streams that run out of data, the size check made before
// allocating, bounded output, the tree rebuild, and agreement with the
// straightforward reference decoder on damaged and random streams.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "cmp2-reference.h"
#include "ffs-cmp2.h"
#include "test-support.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Cmp2Test : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        Cmp2Init();
    }
    void TearDown() override {
        Cmp2Remove();
        EXPECT_EQ(MemoryGetStatistics().blocks, 0);
        MemoryRemove();
    }
    // Decodes with the fast decoder into a buffer of exactly the stated size.
    static Bytes Unpack(const Bytes& stream) {
        int size = 0;
        EXPECT_EQ(Cmp2GetSize(stream.data(), &size), 1);
        Bytes out(static_cast<size_t>(size));
        EXPECT_EQ(Cmp2Unpack(stream.data(), static_cast<int>(stream.size()), out.data(), size), 1);
        return out;
    }
};

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A method-2 header for a decoded size.
Bytes Header(int size) {
    Bytes h(CMP2_TAG, CMP2_TAG + CMP2_TAG_SIZE);
    uint32_t stored = ~static_cast<uint32_t>(size);
    for (int k = 0; k < 4; k++) h.push_back(static_cast<uint8_t>(stored >> (8 * k)));
    return h;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Streams hand-coded from the fresh tree (literals a b c are 9-bit codes).
TEST_F(Cmp2Test, DecodesTheExampleStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        std::string text;
    };
    const Case kCases[] = {
        {"three literals", {0x46, 0x46, 0x43, 0x40, 0xFC, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x20}, "abc"},
        {"match of 9 at position 2",
         {0x46, 0x46, 0x43, 0x40, 0xF3, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x32, 0x60, 0x20},
         "abcabcabcabc"},
        {"match overlapping its own output",
         {0x46, 0x46, 0x43, 0x40, 0xF5, 0xFF, 0xFF, 0xFF, 0xF7, 0xC9, 0x80, 0x00},
         "aaaaaaaaaa"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Unpack(c.stream), FromString(c.text));
        EXPECT_EQ(reference::Decode(c.stream.data(), static_cast<int>(c.stream.size())), FromString(c.text));
    }
}

TEST_F(Cmp2Test, RefusesBadHeaders) {
    // Decoded size 1704 is stored complemented as 57 F9 FF FF.
    // Zero bits decode to some 1704 bytes well within 8000 coded bytes.
    const Bytes good = Bytes{0x46, 0x46, 0x43, 0x40, 0x57, 0xF9, 0xFF, 0xFF} + Bytes(8000, 0);
    int size = 0;
    ASSERT_EQ(Cmp2GetSize(good.data(), &size), 1);
    EXPECT_EQ(size, 1704);
    EXPECT_EQ(Cmp2GetSize(nullptr, &size), 0);

    struct Case {
        const char* what;
        Bytes stream;
        int destination_size;
    };
    const Case kCases[] = {
        {"size one short", good, 1703},
        {"size one long", good, 1705},
        {"wrong tag", {0x46, 0x46, 0x43, 0x21, 0x57, 0xF9, 0xFF, 0xFF, 0, 0}, 1704},
        {"decoded size 0", {0x46, 0x46, 0x43, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 0},
        {"negative decoded size", {0x46, 0x46, 0x43, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, -2147483647 - 1},
        {"header cut short", {0x46, 0x46, 0x43, 0x40, 0x57, 0xF9}, 1704},
        {"shorter than the tag", {0x46, 0x46}, 1704},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes out(2000, 0xAA);
        EXPECT_EQ(Cmp2Unpack(c.stream.data(), static_cast<int>(c.stream.size()), out.data(), c.destination_size), 0);
        EXPECT_EQ(out, Bytes(2000, 0xAA));  // nothing written
    }
    EXPECT_EQ(Cmp2IsPacked(nullptr), 0);
    Bytes out(1704);
    EXPECT_EQ(Cmp2Unpack(good.data(), static_cast<int>(good.size()), out.data(), 1704), 1);
}

// A first symbol that is a match copies from the initial window: counted back
// from the cursor at 4036 lie spaces, and the 60 bytes furthest back are zeros.
TEST_F(Cmp2Test, FirstMatchReadsTheInitialWindow) {
    // One 60-byte match (symbol 312) at position p, coded from the fresh tree.
    for (int p : {0, 59, 60, 4034, 4035, 4036, 4095}) {
        SCOPED_TRACE(p);
        // The symbol's code: the side of each node on the way up, root excluded.
        reference::Decoder d;
        d.StartHuff();
        std::string code;
        for (int node = d.prnt[312 + reference::T]; node != reference::R; node = d.prnt[node]) {
            code.insert(code.begin(), static_cast<char>('0' + (node & 1)));
        }
        // The position: the first byte of its upper bits' band, then extra bits,
        // whose whole number ends in the position's low six bits.
        int first = 0;
        while (reference::Decoder::Upper(first) != (p >> 6)) first++;
        int extra = reference::Decoder::Length(first) - 2;
        unsigned whole = (static_cast<unsigned>(first) << extra) | static_cast<unsigned>(p & 63);
        for (int b = 8 + extra - 1; b >= 0; b--) code.push_back(static_cast<char>('0' + ((whole >> b) & 1)));
        Bytes stream = {0x46, 0x46, 0x43, 0x40, 0, 0, 0, 0};
        uint32_t stored = ~60u;
        std::memcpy(&stream[4], &stored, 4);
        for (size_t i = 0; i < code.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 8; k++) {
                byte = static_cast<uint8_t>(byte << 1);
                if (i + k < code.size() && code[i + k] == '1') byte |= 1;
            }
            stream.push_back(byte);
        }
        // Distance p + 1 back from the first output byte.
        Bytes expected;
        for (int k = 0; k < 60; k++) {
            int back = p + 1 - k;  // bytes before the output start
            if (back <= 0) {
                expected.push_back(expected[static_cast<size_t>(k - (p + 1))]);
            } else {
                expected.push_back(back > 4036 ? 0 : ' ');
            }
        }
        EXPECT_EQ(reference::Decode(stream.data(), static_cast<int>(stream.size())), expected);
        EXPECT_EQ(Unpack(stream), expected);
    }
}

// Random streams exercise every path, the tree rebuild included (a symbol is
// at most 21 bits, so 200 KB of random bits give well over 32,455 symbols),
// and must decode exactly as the reference does. A stream that announces more
// than its bits hold fails exactly when the reference decoder's symbols take
// bits from past its end.
TEST_F(Cmp2Test, AgreesWithTheReferenceOnRandomStreams) {
    std::mt19937 random(12345);
    struct Case {
        int stream_bytes;
        int decoded_size;
        int ok;
    };
    const Case kCases[] = {{2, 1, 1},       {1, 40, 0},       {16, 500, 0},        {3000, 2000, 1},
                           {3000, 4097, 1}, {3000, 40000, 0}, {200000, 400000, 1}, {70000, 1 << 20, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.stream_bytes << " bytes for " << c.decoded_size);
        Bytes stream = Header(c.decoded_size);
        for (int i = 0; i < c.stream_bytes; i++) stream.push_back(static_cast<uint8_t>(random()));
        int bits_past = 0;
        Bytes expected = reference::Decode(stream.data(), static_cast<int>(stream.size()), &bits_past);
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.decoded_size));
        EXPECT_EQ(bits_past <= 0, c.ok == 1) << bits_past << " bits past the end";
        Bytes out(expected.size());
        LogCapture log;
        EXPECT_EQ(Cmp2Unpack(stream.data(), static_cast<int>(stream.size()), out.data(), c.decoded_size), c.ok);
        if (c.ok) {
            EXPECT_TRUE(out == expected);
            EXPECT_EQ(log.Text(), "");
        } else {
            EXPECT_EQ(log.Text().rfind("Stream cut short: symbols read past its end (", 0), 0u) << log.Text();
        }
    }
}

// Streams cut short, or whose header announces more than their data holds,
// fail with the reason instead of decoding zeros: even the loss of the last
// byte, whose four padding bits come after the last position's bits.
TEST_F(Cmp2Test, StreamsThatRunOutFailWithTheirReason) {
    const Bytes twelve = {0x46, 0x46, 0x43, 0x40, 0xF3, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x32, 0x60, 0x20};
    auto resized = [](Bytes stream, int size) {
        uint32_t stored = ~static_cast<uint32_t>(size);
        std::memcpy(&stream[4], &stored, 4);
        return stream;
    };
    auto cut = [](Bytes stream, size_t bytes) {
        stream.resize(bytes);
        return stream;
    };
    struct Case {
        const char* what;
        Bytes stream;
        int size;
        const char* log;  // "" for success
    };
    const Case kCases[] = {
        {"whole", twelve, 12, ""},
        {"last byte cut", cut(twelve, 13), 12,
         "Stream cut short: symbols read past its end (12 of 12 bytes decoded)\n"},
        {"cut in half", cut(twelve, 11), 12, "Stream cut short: symbols read past its end (12 of 12 bytes decoded)\n"},
        {"header alone", cut(twelve, 8), 12, "Decoded size 12 is more than 8 stored bytes can hold\n"},
        {"size beyond the data", resized(twelve, 30), 30,
         "Stream cut short: symbols read past its end (13 of 30 bytes decoded)\n"},
        {"size far beyond the data", resized(twelve, 200), 200,
         "Stream cut short: symbols read past its end (13 of 200 bytes decoded)\n"},
        {"size beyond what the bytes can hold", resized(twelve, 289), 289,
         "Decoded size 289 is more than 14 stored bytes can hold\n"},
        {"1 GiB in 8 bytes", resized(cut(twelve, 8), 1 << 30), 1 << 30,
         "Decoded size 1073741824 is more than 8 stored bytes can hold\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const bool ok = *c.log == '\0';
        // The destination is only as large as a refusal before decoding needs.
        Bytes out(static_cast<size_t>(c.size > 4096 ? 1 : c.size));
        LogCapture log;
        EXPECT_EQ(Cmp2Unpack(c.stream.data(), static_cast<int>(c.stream.size()), out.data(), c.size), ok ? 1 : 0);
        EXPECT_EQ(log.Text(), c.log);
        if (ok) {
            EXPECT_TRUE(out == reference::Decode(c.stream.data(), static_cast<int>(c.stream.size())));
        }
    }
}

// The size check made before allocating: the header must be whole and its
// size positive and within 48 decoded bytes per coded byte.
TEST_F(Cmp2Test, GetSizeCheckedRefusesSizesTheBytesCannotHold) {
    struct Case {
        const char* what;
        Bytes stream;
        int size;  // expected, or 0 when refused
        const char* log;
    };
    const Case kCases[] = {
        {"header alone", Header(1), 0, "Decoded size 1 is more than 8 stored bytes can hold\n"},
        {"ten coded bytes, at the bound", Header(480) + Bytes(10, 0), 480, ""},
        {"ten coded bytes, past the bound", Header(481) + Bytes(10, 0), 0,
         "Decoded size 481 is more than 18 stored bytes can hold\n"},
        {"1 GiB in 8 bytes", Header(1 << 30), 0, "Decoded size 1073741824 is more than 8 stored bytes can hold\n"},
        {"size 0", Header(0), 0, "Decoded size 0 is not positive\n"},
        {"negative size", Header(-7), 0, "Decoded size -7 is not positive\n"},
        {"header cut short", Bytes{0x46, 0x46, 0x43, 0x40, 0xFC, 0xFF, 0xFF}, 0,
         "Method-2 header cut short (7 bytes)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int size = -1;
        LogCapture log;
        EXPECT_EQ(Cmp2GetSizeChecked(c.stream.data(), static_cast<int>(c.stream.size()), &size), c.size > 0);
        EXPECT_EQ(size, c.size > 0 ? c.size : -1);
        EXPECT_EQ(log.Text(), c.log);
    }
    EXPECT_EQ(Cmp2LargestSize(7), 0);
    EXPECT_EQ(Cmp2LargestSize(INT32_MAX), INT32_MAX);
}

// Output is bounded by the destination: a final match running past the
// decoded size stops at it, and nothing is written after the buffer.
TEST_F(Cmp2Test, LastMatchStopsAtTheDecodedSize) {
    // "aaaaaaaaaa" is one literal and a 9-byte match; state sizes 2 to 9.
    Bytes stream = {0x46, 0x46, 0x43, 0x40, 0, 0, 0, 0, 0xF7, 0xC9, 0x80, 0x00};
    for (int size = 1; size <= 10; size++) {
        SCOPED_TRACE(size);
        uint32_t stored = ~static_cast<uint32_t>(size);
        std::memcpy(&stream[4], &stored, 4);
        Bytes out(static_cast<size_t>(size) + 16, 0xEE);
        ASSERT_EQ(Cmp2Unpack(stream.data(), static_cast<int>(stream.size()), out.data(), size), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + size), Bytes(static_cast<size_t>(size), 'a'));
        EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(16, 0xEE));
    }
}

// Every stream starts from a fresh tree and window, and decoding allocates nothing.
TEST_F(Cmp2Test, StreamsAreIndependentAndDecodingAllocatesNothing) {
    Bytes abc = {0x46, 0x46, 0x43, 0x40, 0xFC, 0xFF, 0xFF, 0xFF, 0xF7, 0xFC, 0x3E, 0x20};
    Bytes aaa = {0x46, 0x46, 0x43, 0x40, 0xF5, 0xFF, 0xFF, 0xFF, 0xF7, 0xC9, 0x80, 0x00};
    MemoryStatistics before = MemoryGetStatistics();
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(Unpack(aaa), FromString("aaaaaaaaaa"));
        EXPECT_EQ(Unpack(abc), FromString("abc"));
    }
    MemoryStatistics after = MemoryGetStatistics();
    EXPECT_EQ(after.peak_blocks, before.peak_blocks);
    EXPECT_EQ(after.blocks, before.blocks);
    // A second Cmp2Init while the state is held keeps the one record.
    Cmp2Init();
    EXPECT_EQ(MemoryGetStatistics().blocks, before.blocks);
}

}  // namespace
