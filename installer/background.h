// The painted background of the installer: the script's display commands
// (GRADIENT START, GRADIENT END, FONT, STRING, REFRESH) that fill the Script's
// colours, text items and font table, the arithmetic of the gradient bands and
// of a text item's place, and the fonts added to the system for the time of the
// installation. The painting itself is Win32 code (background-win32.h).
#pragma once

#include <cstdint>

#include "script.h"

// Bands of the gradient, and entries of its palette.
constexpr int GRADIENT_BANDS = 256;

// Bytes of the line buffer each argument of the display commands is read into.
constexpr int BACKGROUND_ARGUMENT_SIZE = 80;

// Longest font file path, terminator included: the run's private folder
// below the temporary directory (ShellPrivateFolder) followed by the font's
// entry name.
constexpr int FONT_PATH_SIZE = SCRIPT_PATH_SIZE;

// Characters of a face name the system takes (its field holds 32 bytes).
constexpr int FONT_FACE_LENGTH = 31;

// ---- Command handlers (CommandHandler) ----------------------------------------

// GRADIENT START / GRADIENT END: "red,green,blue" into gradient_start or
// gradient_end. Numbers keep their low 8 bits; missing ones leave their byte as
// it was, surplus ones are ignored. Returns 1.
int HandleGradientStart(Script* script, const char* arguments, int* consumed);
int HandleGradientEnd(Script* script, const char* arguments, int* consumed);

// FONT: ID and archive entry name. Writes the entry to the temporary directory
// and adds it to the system (FontAdd). An ID below 1 is fatal ("command.c"
// 946). Returns 0 with a log line when the ID would not fit the heap, when the
// entry is missing or unreadable, when the path would pass 143 characters or
// when the file cannot be written; 1 otherwise, even when the system refuses
// the font (LimitedGraphics).
int HandleFont(Script* script, const char* arguments, int* consumed);

// STRING: ID, face, font width, font height, x, y, colour, words, text into
// text item ID. An ID below 1 is fatal ("command.c" 1080); an ID whose table
// would not fit the heap is refused with a log line (0). Returns 1 otherwise.
// Does not repaint.
int HandleString(Script* script, const char* arguments, int* consumed);

// REFRESH: repaints the whole main window; nothing in the windowless pass.
// Returns 1.
int HandleRefresh(Script* script, const char* arguments, int* consumed);

// ---- Arithmetic ----------------------------------------------------------------

// Colour number i (0..255) of the gradient from start to end: for each
// channel trunc(trunc(s * (1 - t)) + e * t) with t = i / 256. Entry 0 is
// exactly start; entry 255 is 255/256 of the way to end.
void GradientColour(const uint8_t start[3], const uint8_t end[3], int i, uint8_t colour[3]);

// Top edge of band j (0..256) of a gradient over top..bottom: top +
// trunc(j * (bottom - top) / 256). Band j runs from edge j to edge j + 1.
int GradientBandEdge(int top, int bottom, int j);

// The place where a text item of cx by cy pixels is drawn in a client area
// of width by height pixels: the anchor (width * x, height * y) moved by the
// item's RIGHT, UP, CENTERX and CENTERY bits, rounded down.
void TextItemOrigin(const TextItem& item, int width, int height, int cx, int cy, int* x, int* y);

// A decimal fraction: leading blanks, an optional sign, digits with an
// optional point and an optional exponent; nothing readable gives 0. Held
// within plus or minus a million, so that any client area times it fits an int.
float ArgFraction(const char* text);

// The font cell of a text item in a client area: floor(height * font_height)
// and floor(width * font_width) pixels.
int TextItemFontHeight(const TextItem& item, int height);
int TextItemFontWidth(const TextItem& item, int width);

// The TI_ bits of a words argument: each of ITALIC, BOLD, UNDERLINE, RIGHT, UP,
// CENTERX and CENTERY found anywhere in it (letter case ignored) sets its bit;
// LEFT and DOWN set none.
uint32_t TextItemFlags(const char* words);

// ---- Fonts -----------------------------------------------------------------------

// 1 once the system has refused a font: from then on fonts are neither added
// nor removed, and no text item is drawn.
int LimitedGraphics();
int SetLimitedGraphics(int limited);

// Adds the font file at path to the system for this session. A refusal is
// reported to the user once and sets LimitedGraphics. Always returns 1.
int FontAdd(const char* path);

// Removes the font added from path and deletes the file. Returns 1 when
// removed (and at once under LimitedGraphics), 0 when the system refuses.
int FontRemove(const char* path);

// Asks the window to repaint its whole client area (nothing without windows).
int BackgroundInvalidate(ShellWindow window);
