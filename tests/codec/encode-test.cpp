// Round trips of both encoders over a table of input shapes: each stream must
// decode to the input (the method-2 stream with the fast and the reference
// decoder alike) and fail when cut short. Method 1 must beat method 2 on data
// with regular steps.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bramble-core.h"
#include "cmp2-reference.h"
#include "ffs-cmp1-encode.h"
#include "ffs-cmp1.h"
#include "ffs-cmp2-encode.h"
#include "ffs-cmp2.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(int n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(static_cast<size_t>(n));
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
}

Bytes Text(int n) {
    static const char* kWords[] = {"the ", "archive ", "installer ", "window ", "of ", "and ", "file ",
                                   "compressed ", "entry ", "a ", "to ", "script\r\n", "is ", "setup "};
    std::mt19937 random(7);
    Bytes b;
    while (static_cast<int>(b.size()) < n) {
        const char* w = kWords[random() % 14];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(static_cast<size_t>(n));
    return b;
}

// Something like a program: code-ish bytes with repeats, small little-endian
// integers, zero padding and a string table.
Bytes Binary(int n) {
    std::mt19937 random(11);
    Bytes b;
    while (static_cast<int>(b.size()) < n) {
        switch (random() % 4) {
        case 0: {  // an instruction-like pattern with a varying operand
            const uint8_t op[] = {0x8B, 0x45, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00};
            Bytes x(op, op + 8);
            x[2] = static_cast<uint8_t>(random() % 64);
            x[4] = static_cast<uint8_t>(random());
            b.insert(b.end(), x.begin(), x.end());
            break;
        }
        case 1: {  // a table of 32-bit offsets
            uint32_t v = random() % 100000;
            for (int k = 0; k < 8; k++, v += 24) {
                for (int j = 0; j < 4; j++) b.push_back(static_cast<uint8_t>(v >> (8 * j)));
            }
            break;
        }
        case 2:
            b.insert(b.end(), random() % 40, 0);
            break;
        default: {
            Bytes r = RandomBytes(static_cast<int>(random() % 24), static_cast<unsigned>(random()));
            b.insert(b.end(), r.begin(), r.end());
        }
        }
    }
    b.resize(static_cast<size_t>(n));
    return b;
}

Bytes Table16(int words, int step) {
    Bytes b;
    for (int i = 0; i < words; i++) {
        uint16_t v = static_cast<uint16_t>(1000 + i * step);
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}

Bytes Gradient(int width, int height) {
    Bytes b;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            b.push_back(static_cast<uint8_t>(x));
            b.push_back(static_cast<uint8_t>(y * 2));
            b.push_back(static_cast<uint8_t>(128 + x - y));
        }
    }
    return b;
}

struct Shape {
    const char* what;
    Bytes data;
};

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes = {
        {"one byte", {'x'}},
        {"four bytes", {1, 2, 3, 4}},
        {"run of 100,000 zeros", Bytes(100000, 0)},
        {"run of spaces (the initial window)", Bytes(5000, ' ')},
        {"random 100,000 bytes (more than 32,455 symbols)", RandomBytes(100000, 1)},
        {"text", Text(60000)},
        {"binary", Binary(120000)},
        {"16-bit table", Table16(20000, 7)},
        {"gradient", Gradient(256, 64)},
    };
    // More than 64 KB with a random block repeated 70,000 and 40,000 bytes later.
    Bytes far = RandomBytes(150000, 3);
    std::memcpy(&far[70000], &far[0], 3000);
    std::memcpy(&far[110000], &far[70000], 3000);
    shapes.push_back({"far repeats beyond 64 KB", far});
    // Ends in a long match: text then a copy of its start.
    Bytes tail = Text(10000);
    tail.insert(tail.end(), tail.begin(), tail.begin() + 500);
    shapes.push_back({"ends in a long match", tail});
    // Copies at the window's reach (4096), one byte past it, and at twice it,
    // where the match finder reuses a position's slot.
    Bytes reach = RandomBytes(30000, 5);
    std::memcpy(&reach[4096], &reach[0], 200);
    std::memcpy(&reach[10000 + 4097], &reach[10000], 200);
    std::memcpy(&reach[18000 + 8192], &reach[18000], 200);
    shapes.push_back({"copies 4096, 4097 and 8192 bytes back", reach});
    // Periodic input: long copies that the method-1 parser carries from one
    // position to the next, across its 1 MB chunks.
    const struct {
        const char* what;
        int period;
    } kPeriods[] = {{"period 2", 2}, {"period 7", 7}, {"period 4097", 4097}};
    for (const auto& p : kPeriods) {
        Bytes pattern = RandomBytes(p.period, static_cast<unsigned>(p.period));
        Bytes periodic;
        while (periodic.size() < (1u << 20) + 300) periodic.insert(periodic.end(), pattern.begin(), pattern.end());
        shapes.push_back({p.what, periodic});
    }
    return shapes;
}

class EncodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        Cmp2Init();
    }
    void TearDown() override {
        Cmp2Remove();
        MemoryRemove();
    }
};

// Both methods, for the round trips.
struct Method {
    const char* name;
    int (*pack)(const uint8_t*, int, Bytes*);
    int (*is_packed)(const void*);
    int (*unpack)(const void*, int, void*, int);
};
const Method kMethods[] = {
    {"method 1", Cmp1Pack, Cmp1IsPacked, Cmp1Unpack},
    {"method 2", Cmp2Pack, Cmp2IsPacked, Cmp2Unpack},
};

// Every shape decodes to itself with either method: with other bytes behind
// the stream (the reader takes zeros past its length, never what follows in
// memory) and, for method 2, with the reference decoder too. Without its last
// byte a stream fails: the byte holds the end marker's last byte or the last
// bits of the last symbol.
TEST_F(EncodeTest, RoundTrips) {
    const std::vector<Shape> shapes = Shapes();
    for (const Method& method : kMethods) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << method.name << ", " << shape.what);
            const int size = static_cast<int>(shape.data.size());
            Bytes packed;
            ASSERT_EQ(method.pack(shape.data.data(), size, &packed), 1);
            ASSERT_EQ(method.is_packed(packed.data()), 1);
            const int length = static_cast<int>(packed.size());
            if (method.pack == Cmp1Pack) {
                const Bytes end_marker(std::begin(CMP1_END_MARKER), std::end(CMP1_END_MARKER));
                EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), end_marker);
            } else {
                EXPECT_TRUE(reference::Decode(packed.data(), length) == shape.data);
            }
            packed.insert(packed.end(), 16, 0xFF);
            Bytes out(shape.data.size());
            ASSERT_EQ(method.unpack(packed.data(), length, out.data(), size), 1);
            EXPECT_TRUE(out == shape.data);
            EXPECT_EQ(method.unpack(packed.data(), length - 1, out.data(), size), 0);
        }
    }
}

TEST_F(EncodeTest, EmptyInputIsRefused) {
    Bytes packed = {1, 2, 3};
    uint8_t byte = 0;
    EXPECT_EQ(Cmp1Pack(&byte, 0, &packed), 0);
    EXPECT_TRUE(packed.empty());
    packed = {1, 2, 3};
    EXPECT_EQ(Cmp2Pack(&byte, 0, &packed), 0);
    EXPECT_TRUE(packed.empty());
}

// Regular steps are what method 1 is for: it must come out well ahead.
TEST_F(EncodeTest, Method1BeatsMethod2OnRegularSteps) {
    const Shape kCases[] = {
        {"16-bit table, step 7", Table16(20000, 7)},
        {"16-bit table, step 300", Table16(20000, 300)},
        {"gradient", Gradient(256, 64)},
    };
    for (const Shape& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes one, two;
        ASSERT_EQ(Cmp1Pack(c.data.data(), static_cast<int>(c.data.size()), &one), 1);
        ASSERT_EQ(Cmp2Pack(c.data.data(), static_cast<int>(c.data.size()), &two), 1);
        EXPECT_LT(one.size() * 2, two.size()) << "method 1: " << one.size() << ", method 2: " << two.size();
    }
}

}  // namespace
