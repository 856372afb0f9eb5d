// ffs preview. The picture follows the installer's painting step by step:
// 256 gradient bands (GradientColour, GradientBandEdge), then every text item
// from slot 0 up, its font cell floor(height * font_height) pixels high, its
// extent the sum of its glyph advances by the cell height, its origin from
// TextItemOrigin. Font sizes follow the system's rule for a positive cell
// height: the em is scaled so that the font's Windows ascent plus descent
// fill the cell; a non-zero font width stretches the glyphs so that the
// font's average character width becomes that width.
#include "ffs-preview.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <png.h>

#include "background.h"
#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "keywords.h"
#include "ffs-check.h"
#include "ffs-file.h"
#include "script.h"

namespace {

// Italic drawn from an upright face: the glyphs sheared by a fifth of their height.
constexpr FT_Fixed kSyntheticSlant = 0x3333;  // 0.2 in 16.16

// Glyphs are drawn at most this many pixels to the em, and at most this many
// screens: text larger than that is cut there rather than rendered into
// bitmaps of gigabytes that the picture would clip anyway.
constexpr long kLargestEm = 4096;
constexpr long kLargestEmScreens = 4;

// The 8-bit text of a STRING is ANSI (code page 1252); these are the
// characters of its bytes 0x80..0x9F (0 where the code page has none).
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t CharacterOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One font file opened with FreeType, with every name the system may match a
// face name against: the family names and the full name.
struct Font {
    std::string path;
    FT_Face face = nullptr;
    std::string family;              // as the font spells it
    std::vector<std::string> names;  // upper case
    bool bold = false;
    bool italic = false;
};

// A name record as text: UTF-16BE of the Windows platform, bytes otherwise;
// characters outside ASCII are left out of the comparison.
std::string NameText(const FT_SfntName& name) {
    std::string text;
    if (name.platform_id == TT_PLATFORM_MICROSOFT) {
        for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
            if (name.string[i] == 0) text += static_cast<char>(name.string[i + 1]);
    } else {
        text.assign(reinterpret_cast<const char*>(name.string), name.string_len);
    }
    return text;
}

class Fonts {
public:
    Fonts() { FT_Init_FreeType(&library_); }
    ~Fonts() {
        for (Font& font : fonts_) FT_Done_Face(font.face);
        if (fallback_.face) FT_Done_Face(fallback_.face);
        FT_Done_FreeType(library_);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Opens a packed font; 0 with *reason when FreeType cannot read it.
    int Add(const std::string& path, std::string* reason) {
        Font font;
        if (!Open(path, &font)) {
            *reason = path + " is no font FreeType can read";
            return 0;
        }
        fonts_.push_back(font);
        return 1;
    }

    // The packed font for face (bold and italic as asked when there is a
    // choice), or null.
    Font* Find(const std::string& face, bool bold, bool italic) {
        std::string wanted = Upper(face);
        Font* found = nullptr;
        int best = -1;
        for (Font& font : fonts_) {
            bool named = false;
            for (const std::string& name : font.names) named = named || name == wanted;
            if (!named) continue;
            int score = (font.bold == bold) + (font.italic == italic);
            if (score > best) {
                best = score;
                found = &font;
            }
        }
        return found;
    }

    Font* Fallback() {
        if (!fallback_.face && !fallback_tried_) {
            fallback_tried_ = true;
            if (!Open(PREVIEW_FALLBACK_FONT, &fallback_)) fallback_ = Font();
        }
        return fallback_.face ? &fallback_ : nullptr;
    }

    const std::vector<Font>& All() const { return fonts_; }

private:
    int Open(const std::string& path, Font* font) {
        if (FT_New_Face(library_, path.c_str(), 0, &font->face) != 0) {
            font->face = nullptr;
            return 0;
        }
        font->path = path;
        font->bold = (font->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        font->italic = (font->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        if (font->face->family_name) {
            font->family = font->face->family_name;
            font->names.push_back(Upper(font->family));
        }
        FT_UInt count = FT_Get_Sfnt_Name_Count(font->face);
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(font->face, i, &name) != 0) continue;
            if (name.name_id == TT_NAME_ID_FONT_FAMILY || name.name_id == TT_NAME_ID_FULL_NAME ||
                name.name_id == TT_NAME_ID_TYPOGRAPHIC_FAMILY)
                font->names.push_back(Upper(NameText(name)));
        }
        return 1;
    }

    FT_Library library_ = nullptr;
    std::vector<Font> fonts_;
    Font fallback_;
    bool fallback_tried_ = false;
};

long RoundDiv(long long numerator, long long denominator) {
    return static_cast<long>(std::llround(static_cast<double>(numerator) / static_cast<double>(denominator)));
}

// The font of one text item, sized for its cell.
struct ItemFont {
    FT_Face face;
    int ascent;        // pixels above the baseline in the cell
    int descent;       // pixels below it
    bool embolden;     // bold asked for, the face is not
    bool transformed;  // slanted or stretched
};

ItemFont SizeFont(const Font& font, const TextItem& item, int width, int height) {
    FT_Face face = font.face;
    long units = face->units_per_EM ? face->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long ascent = os2 ? os2->usWinAscent : face->ascender;
    long descent = os2 ? os2->usWinDescent : -face->descender;
    if (ascent + descent <= 0) {
        ascent = units;
        descent = 0;
    }
    int cell = TextItemFontHeight(item, height);
    // A cell of 0 asks the system for its default size; a negative one gives
    // the em itself.
    long em = cell > 0 ? RoundDiv(static_cast<long long>(cell) * units, ascent + descent) : cell < 0 ? -cell : 16;
    if (em < 1) em = 1;
    long largest = std::min(kLargestEm, kLargestEmScreens * std::max(width, height));
    if (em > largest) em = largest;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));

    ItemFont sized{face, static_cast<int>(RoundDiv(ascent * em, units)), static_cast<int>(RoundDiv(descent * em, units)),
                   (item.flags & TI_BOLD) && !font.bold, false};
    FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
    int average = TextItemFontWidth(item, width);
    if (average > 0 && os2 && os2->xAvgCharWidth > 0) {
        double natural = os2->xAvgCharWidth * static_cast<double>(em) / units;
        matrix.xx = static_cast<FT_Fixed>(average / natural * 0x10000);
        sized.transformed = true;
    }
    if ((item.flags & TI_ITALIC) && !font.italic) {
        matrix.xy = kSyntheticSlant;
        sized.transformed = true;
    }
    FT_Set_Transform(face, &matrix, nullptr);
    return sized;
}

// Loads the glyph of character into the face's slot and gives its advance in
// whole pixels (the system's text extent adds whole-pixel advances); with
// render, also its coverage bitmap. Returns 1 when the glyph (and the bitmap
// asked for) is there, 0 with an advance of 0 when not.
int LoadGlyph(const ItemFont& font, uint32_t character, bool render, int* advance) {
    *advance = 0;
    FT_Int32 flags = font.transformed ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_LIGHT;
    if (FT_Load_Char(font.face, character, flags) != 0) return 0;
    if (font.embolden) FT_GlyphSlot_Embolden(font.face->glyph);
    *advance = static_cast<int>((font.face->glyph->advance.x + 32) >> 6);
    if (!render) return 1;
    return FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) == 0 && font.face->glyph->bitmap.buffer;
}

void Blend(PreviewImage* image, int x, int y, const uint8_t colour[3], int coverage) {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height || coverage <= 0) return;
    uint8_t* pixel = &image->rgb[(static_cast<size_t>(y) * image->width + x) * 3];
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(pixel[c] + (colour[c] - pixel[c]) * coverage / 255);
}

void DrawGradientBands(PreviewImage* image, const uint8_t start[3], const uint8_t end[3]) {
    for (int band = 0; band < GRADIENT_BANDS; ++band) {
        uint8_t colour[3];
        GradientColour(start, end, band, colour);
        int top = GradientBandEdge(0, image->height, band);
        int bottom = GradientBandEdge(0, image->height, band + 1);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image->width; ++x) Blend(image, x, y, colour, 255);
    }
}

// The text's extent: the sum of its glyphs' whole-pixel advances.
int TextExtent(const ItemFont& sized, const TextItem& item) {
    int extent = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(item.text); *c; ++c) {
        int advance = 0;
        LoadGlyph(sized, CharacterOf(*c), false, &advance);
        extent += advance;
    }
    return extent;
}

// Where one item lands on a width by height screen in font, without drawing.
PreviewItem MeasureItem(const TextItem& item, const Font& font, int width, int height) {
    ItemFont sized = SizeFont(font, item, width, height);
    int extent = TextExtent(sized, item);
    int cy = sized.ascent + sized.descent;
    int x = 0, y = 0;
    TextItemOrigin(item, width, height, extent, cy, &x, &y);
    FT_Set_Transform(sized.face, nullptr, nullptr);
    return {0, x, y, extent, cy, item.face, font.path, true};
}

// Draws one item and says where; the font is the packed one or the fallback.
PreviewItem DrawItem(PreviewImage* image, const TextItem& item, const Font& font) {
    ItemFont sized = SizeFont(font, item, image->width, image->height);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(item.text);
    int extent = TextExtent(sized, item);
    int cy = sized.ascent + sized.descent;
    int x = 0, y = 0;
    TextItemOrigin(item, image->width, image->height, extent, cy, &x, &y);

    int pen = x;
    int baseline = y + sized.ascent;
    for (const unsigned char* c = text; *c; ++c) {
        int advance = 0;
        if (!LoadGlyph(sized, CharacterOf(*c), true, &advance)) {
            pen += advance;
            continue;
        }
        const FT_Bitmap& bitmap = sized.face->glyph->bitmap;
        int left = pen + sized.face->glyph->bitmap_left;
        int top = baseline - sized.face->glyph->bitmap_top;
        // Only the part of the bitmap that falls on the picture.
        int first_row = std::max(0, -top), last_row = std::min<int>(bitmap.rows, image->height - top);
        int first_column = std::max(0, -left), last_column = std::min<int>(bitmap.width, image->width - left);
        for (int row = first_row; row < last_row; ++row)
            for (int column = first_column; column < last_column; ++column)
                Blend(image, left + column, top + row, item.colour, bitmap.buffer[row * bitmap.pitch + column]);
        pen += advance;
    }
    if (item.flags & TI_UNDERLINE) {
        long units = sized.face->units_per_EM ? sized.face->units_per_EM : 2048;
        long em = sized.face->size->metrics.y_ppem;
        int position = static_cast<int>(RoundDiv(-static_cast<long long>(sized.face->underline_position) * em, units));
        int thickness = static_cast<int>(RoundDiv(static_cast<long long>(sized.face->underline_thickness) * em, units));
        if (thickness < 1) thickness = 1;
        for (int row = 0; row < thickness; ++row)
            for (int column = std::max(x, 0); column < std::min(x + extent, image->width); ++column)
                Blend(image, column, baseline + position + row, item.colour, 255);
    }
    FT_Set_Transform(sized.face, nullptr, nullptr);
    return {0, x, y, extent, cy, item.face, font.path, true};
}

// PNG bytes collected in memory, so that the file is written in one piece.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

}  // namespace

struct PreviewFonts::State {
    Fonts fonts;
};

PreviewFonts::PreviewFonts() : state_(new State) {}
PreviewFonts::~PreviewFonts() = default;

int PreviewFonts::Add(const std::string& path, std::string* reason) { return state_->fonts.Add(path, reason); }

std::vector<std::string> PreviewFonts::Families() const {
    std::vector<std::string> families;
    for (const Font& font : state_->fonts.All())
        if (!font.family.empty() && std::find(families.begin(), families.end(), font.family) == families.end())
            families.push_back(font.family);
    return families;
}

int PreviewFonts::Carries(const std::string& face) const {
    std::string wanted = Upper(face);
    for (const Font& font : state_->fonts.All())
        if (std::find(font.names.begin(), font.names.end(), wanted) != font.names.end()) return 1;
    return 0;
}

int PreviewFonts::Place(const TextItem& item, int width, int height, PreviewItem* placed) {
    Font* font = state_->fonts.Find(item.face, (item.flags & TI_BOLD) != 0, (item.flags & TI_ITALIC) != 0);
    bool packed = font != nullptr;
    if (!font) font = state_->fonts.Fallback();
    if (!font) return 0;
    *placed = MeasureItem(item, *font, width, height);
    placed->packed = packed;
    return 1;
}

int PreviewRender(const std::string& text, const std::string& directory, int width, int height,
                  PreviewResult* result, std::string* error) {
    *result = PreviewResult();
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        *error = "the size must be between 1x1 and 16384x16384";
        return 0;
    }
    Script* script = nullptr;
    ScriptFromText(&script, text.data(), static_cast<int>(text.size()));
    CommandsInit();

    // The windowless part of the script, up to its first BREAK, is what the
    // window shows first. The display handlers run as they are; FONT only
    // says which file carries a face, as the fonts are read from the folder.
    std::vector<std::string> font_files;
    const char* end = script->data + script->size;
    ScriptCommand command;
    for (const char* position = script->data; ScriptNextCommand(position, end, &command);) {
        position = command.mark + 1;
        const Command* entry = CommandTableFind(command.keyword);
        std::string keyword = entry ? entry->keyword : "";
        if (keyword == "BREAK") break;
        int consumed = 0;
        char line[BACKGROUND_ARGUMENT_SIZE];
        ArgReadLine(command.arguments, line, &consumed);
        if (keyword == "FONT") {
            ArgReadLine(command.arguments, line, &consumed);
            font_files.push_back(line);
        } else if ((keyword == "STRING" && ArgInteger(line) >= 1) || keyword == "GRADIENT START" ||
                   keyword == "GRADIENT END") {
            CommandDispatch(command.keyword, script, command.arguments, &consumed);
        }
    }

    Fonts fonts;
    for (const std::string& name : font_files) {
        std::string reason;
        if (!fonts.Add(CheckEntryPath(directory, name), &reason)) result->warnings.push_back(reason);
    }

    PreviewImage& image = result->image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    DrawGradientBands(&image, script->gradient_start, script->gradient_end);

    for (int slot = 0; slot < script->string_count; ++slot) {
        const TextItem& item = script->strings[slot];
        if (!item.text[0]) continue;
        Font* font = fonts.Find(item.face, (item.flags & TI_BOLD) != 0, (item.flags & TI_ITALIC) != 0);
        bool packed = font != nullptr;
        if (!font) {
            font = fonts.Fallback();
            result->warnings.push_back("STRING " + std::to_string(slot + 1) + ": face '" + item.face +
                                       "' is not among the packed fonts; " +
                                       (font ? "drawn with " + font->path : std::string("not drawn (no fallback font)")));
            if (!font) continue;
        }
        PreviewItem drawn = DrawItem(&image, item, *font);
        drawn.id = slot + 1;
        drawn.packed = packed;
        result->items.push_back(drawn);
    }

    CommandsRemove();
    ScriptFree(&script);
    return 1;
}

int PreviewWritePng(const PreviewImage& image, const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "cannot start the PNG writer";
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "the PNG writer failed";
        return 0;
    }
    png_set_write_fn(png, &bytes, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return FileWriteAtomic(path, bytes, "", error);
}

int PreviewCommand(int argc, char** argv) {
    std::string directory, script, out;
    int width = 1024, height = 768;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "-o" && has_value) {
            out = argv[++i];
        } else if (arg == "-C" && has_value) {
            directory = argv[++i];
        } else if (arg == "--size" && has_value) {
            char x = 0, extra = 0;
            if (std::sscanf(argv[++i], "%d%c%d%c", &width, &x, &height, &extra) != 3 || (x != 'x' && x != 'X')) {
                std::fprintf(stderr, "ffs: preview: --size takes WIDTHxHEIGHT, such as 1024x768 (not %s)\n", argv[i]);
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ffs: preview: unknown option or missing value: %s\n", arg.c_str());
            return 2;
        } else if (script.empty()) {
            script = arg;
        } else {
            std::fprintf(stderr, "ffs: preview: one script only (%s)\n", arg.c_str());
            return 2;
        }
    }
    if (script.empty() || out.empty()) {
        std::fprintf(stderr, "ffs: preview: the script and -o PNG are required (ffs preview [-C DIR] install.dat "
                             "-o PNG [--size WxH])\n");
        return 2;
    }

    // The script must be one the installer runs: the check comes first.
    CheckResult check;
    std::string error;
    if (!CheckScriptFile(script, directory, &check, &error)) {
        std::fprintf(stderr, "ffs: %s: %s\n", script.c_str(), error.c_str());
        return 1;
    }
    CheckPrint(check, script, stderr);
    if (check.errors > 0) {
        std::fprintf(stderr, "ffs: %s: %d error%s in the script; no preview\n", script.c_str(), check.errors,
                     check.errors == 1 ? "" : "s");
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!FileReadAll(check.entries[0].path, &bytes, &error)) {
        std::fprintf(stderr, "ffs: %s: %s\n", script.c_str(), error.c_str());
        return 1;
    }
    std::string folder = directory;
    if (folder.empty()) {
        size_t slash = script.find_last_of("/\\");
        folder = slash == std::string::npos ? "." : script.substr(0, slash);
    }
    PreviewResult result;
    if (!PreviewRender(std::string(bytes.begin(), bytes.end()), folder, width, height, &result, &error) ||
        !PreviewWritePng(result.image, out, &error)) {
        std::fprintf(stderr, "ffs: %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", script.c_str(), warning.c_str());
    std::printf("%s: %dx%d, %d text items\n", out.c_str(), width, height, static_cast<int>(result.items.size()));
    return 0;
}
