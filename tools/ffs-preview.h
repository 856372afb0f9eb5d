// ffs preview: the installer's screen as the script draws it, without
// Windows. The script's windowless part (up to its first BREAK) is run
// through the installer's own display handlers; the gradient is drawn with the
// installer's band arithmetic and each text item placed with its anchor
// arithmetic, in the packed fonts rendered by FreeType, and the picture is
// written as PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script.h"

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

// Font files opened as the preview opens them, for measuring text items
// without drawing (the checker's screen checks).
class PreviewFonts {
public:
    PreviewFonts();
    ~PreviewFonts();
    PreviewFonts(const PreviewFonts&) = delete;
    PreviewFonts& operator=(const PreviewFonts&) = delete;

    // Opens the font file at path. 1, or 0 with *reason when FreeType cannot
    // read it.
    int Add(const std::string& path, std::string* reason);
    // The family names of the opened fonts as they spell them, each once.
    std::vector<std::string> Families() const;
    // 1 when an opened font carries face (a family or full name, letter case
    // ignored), as the system matches it.
    int Carries(const std::string& face) const;
    // Where item lands on a width by height screen, measured in the font of
    // its face or, as the preview draws it, in PREVIEW_FALLBACK_FONT: origin
    // and extent in *placed (its font the file measured with, packed when it
    // is one of the opened fonts). 0 when there is no font to measure with.
    int Place(const TextItem& item, int width, int height, PreviewItem* placed);

private:
    struct State;
    std::unique_ptr<State> state_;
};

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
