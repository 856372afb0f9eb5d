// ffs preview: the bands carry the installer's colours on the installer's
// rows, each item's cell sits where its anchor and words put it with its ink
// inside, faces are found among the packed fonts by their family name, and
// the PNG holds the picture.
#include "ffs-preview.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <png.h>

#include "background.h"
#include "bramble-core.h"
#include "test-support.h"

namespace {

std::string Cmd(std::string line) {
    for (char& c : line)
        if (c == '|') c = 0x16;
    return "\x16" + line + "\r\n";
}

const std::string kExamples = BRAMBLE_SOURCE_DIR "/examples";

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryInit(MEMORY_MAXIMUM, 0); }

    PreviewResult Render(const std::string& text, int width, int height) {
        PreviewResult result;
        std::string error;
        EXPECT_EQ(PreviewRender(text, kExamples, width, height, &result, &error), 1) << error;
        return result;
    }
};

const uint8_t* Pixel(const PreviewImage& image, int x, int y) {
    return &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
}

// The box of the pixels that differ from the band colour of their row.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box Ink(const PreviewImage& image) {
    Box box;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* band = Pixel(image, 0, y);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = Pixel(image, x, y);
            if (p[0] == band[0] && p[1] == band[1] && p[2] == band[2]) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

TEST_F(PreviewTest, BandsHaveTheInstallersColoursAndRows) {
    PreviewResult result = Render(Cmd("GRADIENT START:17,21,147") + Cmd("GRADIENT END:0,0,0"), 40, 512);
    const uint8_t start[3] = {17, 21, 147}, end[3] = {0, 0, 0};
    for (int band = 0; band < GRADIENT_BANDS; ++band) {
        uint8_t colour[3];
        GradientColour(start, end, band, colour);
        for (int row : {2 * band, 2 * band + 1}) {
            SCOPED_TRACE(row);
            const uint8_t* p = Pixel(result.image, 39, row);
            ASSERT_EQ(std::vector<int>(p, p + 3), std::vector<int>(colour, colour + 3));
        }
    }
}

TEST_F(PreviewTest, ItemsSitWhereTheirAnchorAndWordsPutThem) {
    struct Case {
        const char* name;
        const char* x;
        const char* y;
        const char* words;
        int anchor_x, anchor_y;  // where the cell's corner or middle must be
        char horizontal;         // 'L' left edge, 'R' right edge, 'C' middle at anchor_x
        char vertical;           // 'T' top, 'B' bottom, 'C' middle at anchor_y
    };
    const Case kCases[] = {
        {"top left", "0.1", "0.2", "LEFT,DOWN", 40, 60, 'L', 'T'},
        {"right edge", "1.0", "0.2", "RIGHT", 400, 60, 'R', 'T'},
        {"bottom right", "0.9", "0.9", "RIGHT,UP,BOLD", 360, 270, 'R', 'B'},
        {"centred", "0.5", "0.5", "CENTERX,CENTERY,ITALIC,UNDERLINE", 200, 150, 'C', 'C'},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string script = Cmd("FONT:1|OpenSans-Regular.ttf") +
                             Cmd(std::string("STRING:1|open sans|0|0.1|") + c.x + "|" + c.y + "|255,255,0|" + c.words +
                                 "|Quillwort");
        PreviewResult result = Render(script, 400, 300);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_TRUE(result.warnings.empty());
        const PreviewItem& item = result.items[0];
        EXPECT_TRUE(item.packed);
        EXPECT_EQ(item.cy, 30);  // the cell: floor(300 * 0.1)
        int x = c.horizontal == 'L' ? item.x : c.horizontal == 'R' ? item.x + item.cx : item.x + item.cx / 2;
        int y = c.vertical == 'T' ? item.y : c.vertical == 'B' ? item.y + item.cy : item.y + item.cy / 2;
        EXPECT_NEAR(x, c.anchor_x, 1);
        EXPECT_NEAR(y, c.anchor_y, 1);
        // The ink lies in the cell (a slanted glyph may lean a pixel or two out).
        Box ink = Ink(result.image);
        EXPECT_GE(ink.left, item.x - 2);
        EXPECT_LE(ink.right, item.x + item.cx + 3);
        EXPECT_GE(ink.top, item.y);
        EXPECT_LE(ink.bottom, item.y + item.cy);
        EXPECT_GT(ink.right - ink.left, item.cx / 2);
    }
}

TEST_F(PreviewTest, AFaceThatIsNotPackedIsDrawnWithTheFallbackAndNamed) {
    PreviewResult result = Render(Cmd("FONT:1|OpenSans-Regular.ttf") +
                                      Cmd("STRING:2|Garamond|0|0.1|0|0|255,255,255|LEFT|Setup") +
                                      Cmd("BREAK:") + Cmd("STRING:3|Open Sans|0|0.1|0|0.5|255,255,255|LEFT|Later"),
                                  200, 100);
    ASSERT_EQ(result.items.size(), 1u);  // slot 1 is empty; STRING 3 comes after the BREAK
    EXPECT_EQ(result.items[0].id, 2);
    EXPECT_FALSE(result.items[0].packed);
    EXPECT_EQ(result.items[0].font, PREVIEW_FALLBACK_FONT);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0], std::string("STRING 2: face 'Garamond' is not among the packed fonts; drawn with ") +
                                      PREVIEW_FALLBACK_FONT);
}

TEST_F(PreviewTest, ThePngHoldsThePicture) {
    PreviewResult result = Render(Cmd("GRADIENT START:0,0,0") + Cmd("GRADIENT END:255,255,255"), 3, 256);
    std::string path = ScratchDir() + "preview.png";
    std::string error;
    ASSERT_EQ(PreviewWritePng(result.image, path, &error), 1) << error;

    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 256u);
    EXPECT_EQ(rgb, result.image.rgb);
    EXPECT_EQ(rgb[255 * 9], 254);  // the last band: 255/256 of the way to white
}

}  // namespace
