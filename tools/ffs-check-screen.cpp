// The screen checks with the preview's fonts: the packed fonts are opened as
// the preview opens them, a face is carried when the system would match it in
// one of them, and each item is placed as the preview places it (in the
// preview's stand-in font when no packed font carries its face).
#include "ffs-check-screen.h"

#include "ffs-preview.h"

namespace {

// "'A', 'B' and 'C'"
std::string QuotedList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += "'" + names[i] + "'";
    }
    return list;
}

// How an item placed at *placed leaves a width by height screen, or "" when
// it stays on it.
std::string Overrun(const PreviewItem& placed, int width, int height) {
    if (placed.x < 0) return "its left end at x " + std::to_string(placed.x);
    if (placed.x + placed.cx > width)
        return "its right end at x " + std::to_string(placed.x + placed.cx) + " of " + std::to_string(width);
    if (placed.y < 0) return "its top at y " + std::to_string(placed.y);
    if (placed.y + placed.cy > height)
        return "its bottom at y " + std::to_string(placed.y + placed.cy) + " of " + std::to_string(height);
    return "";
}

}  // namespace

void CheckScreen(const std::vector<ScreenFont>& fonts, const std::vector<ScreenItem>& items,
                 std::vector<CheckProblem>* problems, std::vector<std::string>*) {
    if (items.empty()) return;
    PreviewFonts opened;
    std::vector<std::string> unreadable;
    for (const ScreenFont& font : fonts) {
        std::string reason;
        if (!opened.Add(font.path, &reason)) unreadable.push_back(font.name);
    }
    std::vector<std::string> families = opened.Families();

    for (const ScreenItem& entry : items) {
        const TextItem& item = entry.item;
        if (!item.text[0]) continue;  // nothing is drawn
        std::string subject = "STRING " + std::to_string(entry.id);
        // A script that packs no font at all draws in the system's own
        // fonts on purpose; which of those the user has is not known here.
        if (!fonts.empty() && item.face[0] && !opened.Carries(item.face)) {
            std::string carried = families.empty() ? "the packed fonts carry no face"
                                                   : "the packed fonts carry " + QuotedList(families);
            if (!unreadable.empty()) carried += "; " + QuotedList(unreadable) + " is no font FreeType can read";
            problems->push_back({entry.line, true,
                                 subject + " face '" + item.face + "' is in none of the packed fonts (" + carried +
                                     "): the screen shows the text in the user's own font of that name, if any, "
                                     "or another"});
        }
        std::string overruns;
        for (const ScreenSize& size : SCREEN_SIZES) {
            PreviewItem placed;
            if (!opened.Place(item, size.width, size.height, &placed)) break;  // no font to measure with
            std::string overrun = Overrun(placed, size.width, size.height);
            if (overrun.empty()) continue;
            overruns += std::string(overruns.empty() ? "" : ", and ") + "at " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + " (" + overrun + ")";
        }
        if (!overruns.empty())
            problems->push_back({entry.line, true, subject + " '" + item.text + "' runs off the screen " + overruns});
    }
}
