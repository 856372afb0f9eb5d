// The screen checks in a build of the tool without FreeType (the Windows
// build): nothing is measured, and the note says so.
#include "ffs-check-screen.h"

void CheckScreen(const std::vector<ScreenFont>&, const std::vector<ScreenItem>& items, std::vector<CheckProblem>*,
                 std::vector<std::string>* notes) {
    if (items.empty()) return;
    notes->push_back("STRING faces and text extents are not checked by this build of ffs (it reads no fonts); "
                     "ffs check on Linux checks them");
}
