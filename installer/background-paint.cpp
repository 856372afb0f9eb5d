// Painting of the background: every paint draws the whole picture into a
// memory bitmap (gradient first, then the text items in ID order, so higher IDs
// lie over lower ones) and copies only the update rectangle to the window,
// which keeps partial repaints under a moving dialog quick and free of flicker.
// Every GDI object made here is released within the same call.
#include "background-paint.h"

#include "background.h"
#include "bramble-core.h"

namespace {

// The palette description comes from the tracked heap under this name.
constexpr const char* kPaletteFile = "install.c";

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
    HPALETTE palette = CreatePalette(description);
    HPALETTE old_palette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette) RealizePalette(dc);

    for (int j = 0; j < GRADIENT_BANDS; ++j) {
        uint8_t colour[3];
        GradientColour(start, end, j, colour);
        RECT band = {rect->left, GradientBandEdge(rect->top, rect->bottom, j), rect->right,
                     GradientBandEdge(rect->top, rect->bottom, j + 1)};
        if (band.bottom <= band.top) continue;  // bands of zero height draw nothing
        HBRUSH brush = CreateSolidBrush(PaletteColour(colour));
        if (!brush) continue;
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }

    if (old_palette) SelectPalette(dc, old_palette, FALSE);
    if (palette) DeleteObject(palette);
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
    HFONT handle = CreateFontIndirectA(&font);
    if (!handle) return 1;

    HGDIOBJ old_font = SelectObject(dc, handle);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(item->colour[0], item->colour[1], item->colour[2]));
    int length = 0;
    while (length < static_cast<int>(sizeof item->text) && item->text[length]) ++length;
    SIZE extent = {};
    GetTextExtentPoint32A(dc, item->text, length, &extent);
    int x = 0, y = 0;
    TextItemOrigin(*item, width, height, extent.cx, extent.cy, &x, &y);
    TextOutA(dc, rect->left + x, rect->top + y, item->text, length);
    SelectObject(dc, old_font);
    DeleteObject(handle);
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
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        if (memory && bitmap) {
            HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
            DrawGradient(memory, &client, script->gradient_start, script->gradient_end);
            for (int i = 0; i < script->string_count; ++i) DrawTextItem(memory, &client, &script->strings[i]);
            BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top, memory,
                   update.left, update.top, SRCCOPY);
            SelectObject(memory, old_bitmap);
        }
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
    }
    EndPaint(window, &paint);
    return 0;
}
