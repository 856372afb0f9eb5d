// Painting of the background: every paint draws the whole picture into a
// memory bitmap (gradient first, then the text items in ID order, so higher IDs
// lie over lower ones) and copies only the update rectangle to the window,
// which keeps partial repaints under a moving dialog quick and free of flicker.
// Every GDI object made here is released within the same call.
#include "background-win32.h"

#include "background.h"
#include "bramble-core.h"

namespace {

// The palette description comes from the tracked heap under this name.
constexpr const char* kPaletteFile = "install.c";

// Owns one GDI object (brush, font, bitmap, palette) and deletes it at the end
// of its scope. Declared before the selection that uses it, so the selection
// is undone first.
template <class Handle>
class GdiObject {
public:
    explicit GdiObject(Handle handle) : handle_(handle) {}
    ~GdiObject() {
        if (handle_) DeleteObject(handle_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_;
};

// Selects an object into a device context and the previous one back at the
// end of its scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~Selection() {
        if (old_) SelectObject(dc_, old_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The same for a palette, which has its own selection call.
class PaletteSelection {
public:
    PaletteSelection(HDC dc, HPALETTE palette) : dc_(dc), old_(palette ? SelectPalette(dc, palette, FALSE) : nullptr) {
        if (palette) RealizePalette(dc);
    }
    ~PaletteSelection() {
        if (old_) SelectPalette(dc_, old_, FALSE);
    }
    PaletteSelection(const PaletteSelection&) = delete;
    PaletteSelection& operator=(const PaletteSelection&) = delete;

private:
    HDC dc_;
    HPALETTE old_;
};

// A memory device context compatible with another, deleted at scope end.
class MemoryDc {
public:
    explicit MemoryDc(HDC compatible) : dc_(CreateCompatibleDC(compatible)) {}
    ~MemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// A palette-relative colour: top byte 2, then blue, green, red.
COLORREF PaletteColour(const uint8_t colour[3]) {
    return 0x02000000u | RGB(colour[0], colour[1], colour[2]);
}

}  // namespace

int DrawGradient(HDC dc, const RECT* rect, const uint8_t start[3], const uint8_t end[3]) {
    int bytes = static_cast<int>(sizeof(LOGPALETTE) + (GRADIENT_BANDS - 1) * sizeof(PALETTEENTRY));
    auto* description = static_cast<LOGPALETTE*>(MemoryAlloc(bytes, kPaletteFile, __LINE__));
    description->palVersion = 0x300;
    description->palNumEntries = GRADIENT_BANDS;
    for (int i = 0; i < GRADIENT_BANDS; ++i) {
        uint8_t colour[3];
        GradientColour(start, end, i, colour);
        description->palPalEntry[i] = PALETTEENTRY{colour[0], colour[1], colour[2], 0};
    }
    {
        GdiObject<HPALETTE> palette(CreatePalette(description));
        PaletteSelection selected(dc, palette.Get());
        for (int j = 0; j < GRADIENT_BANDS; ++j) {
            RECT band = {rect->left, GradientBandEdge(rect->top, rect->bottom, j), rect->right,
                         GradientBandEdge(rect->top, rect->bottom, j + 1)};
            if (band.bottom <= band.top) continue;  // bands of zero height draw nothing
            uint8_t colour[3];
            GradientColour(start, end, j, colour);
            GdiObject<HBRUSH> brush(CreateSolidBrush(PaletteColour(colour)));
            if (brush) FillRect(dc, &band, brush.Get());
        }
    }
    MemoryFree(&description, bytes, kPaletteFile, __LINE__);
    return 0;
}

int DrawTextItem(HDC dc, const RECT* rect, const TextItem* item) {
    if (LimitedGraphics()) return 1;
    int width = rect->right - rect->left;
    int height = rect->bottom - rect->top;

    LOGFONTA font = {};
    font.lfHeight = TextItemFontHeight(*item, height);
    font.lfWidth = TextItemFontWidth(*item, width);
    font.lfWeight = (item->flags & TI_BOLD) ? FW_BOLD : FW_NORMAL;
    font.lfItalic = (item->flags & TI_ITALIC) ? 1 : 0;
    font.lfUnderline = (item->flags & TI_UNDERLINE) ? 1 : 0;
    font.lfCharSet = ANSI_CHARSET;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;  // 0x12
    // The system's face field holds 31 characters: a longer face is cut.
    for (int i = 0; i < FONT_FACE_LENGTH && item->face[i]; ++i) font.lfFaceName[i] = item->face[i];
    GdiObject<HFONT> handle(CreateFontIndirectA(&font));
    if (!handle) return 1;

    Selection selected(dc, handle.Get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(item->colour[0], item->colour[1], item->colour[2]));
    int length = 0;
    while (length < static_cast<int>(sizeof item->text) && item->text[length]) ++length;
    SIZE extent = {};
    GetTextExtentPoint32A(dc, item->text, length, &extent);
    int x = 0, y = 0;
    TextItemOrigin(*item, width, height, extent.cx, extent.cy, &x, &y);
    TextOutA(dc, rect->left + x, rect->top + y, item->text, length);
    return 1;
}

int PaintBackground(HWND window, const Script* script) {
    RECT update;
    if (!GetUpdateRect(window, &update, FALSE)) return 0;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc && script) {
        RECT client;
        GetClientRect(window, &client);
        MemoryDc memory(dc);
        GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
        if (memory.Get() && bitmap) {
            Selection selected(memory.Get(), bitmap.Get());
            DrawGradient(memory.Get(), &client, script->gradient_start, script->gradient_end);
            for (int i = 0; i < script->string_count; ++i) DrawTextItem(memory.Get(), &client, &script->strings[i]);
            BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top,
                   memory.Get(), update.left, update.top, SRCCOPY);
        }
    }
    EndPaint(window, &paint);
    return 0;
}
