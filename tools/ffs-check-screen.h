// The checker's look at the screen a script paints: a STRING face that none
// of the packed fonts carries (in a script that packs fonts), and a text item that runs off the screen at the
// common screen sizes. Both need the fonts themselves, read with FreeType in
// the Linux build of the tool; the Windows build skips them and says so.
#pragma once

#include <string>
#include <vector>

#include "ffs-check.h"
#include "script.h"

// A FONT file of the script that is there to be read.
struct ScreenFont {
    std::string name;  // as the script names it
    std::string path;  // the file read
};

// One STRING command: its line and the item its handler makes of it.
struct ScreenItem {
    int line;
    int id;
    TextItem item;
};

// The screen sizes every text item must fit, in pixels: the smallest screen
// the installer is likely to meet and the most common one.
struct ScreenSize {
    int width, height;
};
constexpr ScreenSize SCREEN_SIZES[] = {{800, 600}, {1024, 768}};

// Warnings about items (each on its STRING's line) into *problems; what this
// build of the tool cannot check into *notes.
void CheckScreen(const std::vector<ScreenFont>& fonts, const std::vector<ScreenItem>& items,
                 std::vector<CheckProblem>* problems, std::vector<std::string>* notes);
