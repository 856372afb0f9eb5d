// Win32 painting of the background: the gradient and the text items composed
// off-screen and copied to the main window, one paint at a time.
#pragma once

#include <windows.h>

#include "script.h"

// The WM_PAINT handler of the main window. Without an update rectangle it
// returns at once; otherwise the whole picture of script (the gradient alone
// while script is null) is drawn into a memory bitmap and the update
// rectangle alone copied to the window. Returns 0.
int PaintBackground(HWND window, const Script* script);

// Fills rect with 256 horizontal bands from start (top) to end, through a
// 256-entry palette selected into dc for the time of the call. Returns 0.
int DrawGradient(HDC dc, const RECT* rect, const uint8_t start[3], const uint8_t end[3]);

// Draws one text item in its font, colour and place within rect (the client
// area). Nothing while LimitedGraphics is set. Returns 1.
int DrawTextItem(HDC dc, const RECT* rect, const TextItem* item);
