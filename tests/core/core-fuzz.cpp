// Fuzz target for the text operations that read outside input: command-line
// splitting (FindArg, GetArg) and the searches. The first byte picks a
// capacity; the rest, split at its first NUL, is a command line and a pattern.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bramble-core.h"
#include "bramble-str.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int capacity = 1 + data[0] % 64;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = rest.find('\0');
    const std::string line = rest.substr(0, cut);
    const std::string pattern = cut == std::string::npos ? std::string() : rest.substr(cut + 1).c_str();

    // Arguments: what GetArg copies fits and starts where FindArg points.
    for (int n = 0; n < 6; ++n) {
        int passed = -1;
        const char* start = FindArg(line.c_str(), n, &passed);
        Check(start ? passed == n : (passed >= 0 && passed <= n));
        if (start) Check(start >= line.c_str() && start <= line.c_str() + line.size());
        char out[65];
        std::memset(out, 'Z', sizeof out);
        const int got = GetArg(line.c_str(), n, out, capacity);
        Check(out[capacity] == 'Z');  // nothing past the capacity
        Check(std::strlen(out) < static_cast<size_t>(capacity));
        if (got) Check(start != nullptr && *start != '\0');
        else Check(out[0] == '\0');
    }

    // Searches agree with the standard library; the case-folded one finds the
    // upper-cased pattern in the upper-cased text at the same place.
    const char* position = nullptr;
    const int found = StrFind(line.c_str(), pattern.c_str(), &position);
    const size_t expected = line.empty() ? std::string::npos : line.find(pattern);
    Check(found == (expected != std::string::npos));
    Check(found ? position == line.c_str() + expected : position == nullptr);

    std::string upper_line = line, upper_pattern = pattern;
    StrUpper(upper_line.data());
    StrUpper(upper_pattern.data());
    const size_t expected_no_case = upper_line.empty() ? std::string::npos : upper_line.find(upper_pattern);
    Check(StrFindNoCase(line.c_str(), pattern.c_str(), &position) == (expected_no_case != std::string::npos));
    if (position) Check(position == line.c_str() + expected_no_case);

    uint32_t hash = 0, upper_hash = 0;
    QuickCrc(line.c_str(), &hash);
    QuickCrc(upper_line.c_str(), &upper_hash);
    Check(hash == upper_hash);
    return 0;
}
