// ffs preview: the installer's screen as the script draws it, without
// Windows. The script's windowless part (up to its first BREAK) is run
// through the installer's own display handlers; the gradient is drawn with the
// installer's band arithmetic and each text item placed with its anchor
// arithmetic, in the packed fonts rendered by FreeType, and the picture is
// written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture, rows from the top, three bytes per pixel.
struct PreviewImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Where one text item was drawn: the cell that the installer's placement
// gives it (origin and text extent), in pixels.
struct PreviewItem {
    int id;  // the STRING ID
    int x, y, cx, cy;
    std::string face;  // as the script names it
    std::string font;  // the font file it was drawn with
    bool packed;       // the face is one of the packed fonts
};

struct PreviewResult {
    PreviewImage image;
    std::vector<PreviewItem> items;
    std::vector<std::string> warnings;
};

// The font used for a face that none of the packed fonts carries.
constexpr char PREVIEW_FALLBACK_FONT[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Draws the screen of the script text on a width by height client area,
// with the font files of FONT commands read below directory. Returns 1, or 0
// with *error.
int PreviewRender(const std::string& text, const std::string& directory, int width, int height,
                  PreviewResult* result, std::string* error);

// Writes image as an 8-bit RGB PNG through a temporary file. 1, or 0 with *error.
int PreviewWritePng(const PreviewImage& image, const std::string& path, std::string* error);

// "ffs preview [-C DIR] install.dat -o PNG [--size WxH]" with argv holding
// what follows "preview". Returns the exit code (2: command line).
int PreviewCommand(int argc, char** argv);
