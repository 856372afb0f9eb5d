// The library's string operations and QuickCrc. Each checks its pointers
// first, naming this file and its line, so that a null pointer becomes an
// orderly assertion report instead of a crash.
#include "bramble-str.h"

#include "bramble-core.h"

namespace {

// How this file names itself in position lines.
constexpr const char* kStrFile = "..\\..\\BRAMBLE\\bramble-str";

void CheckStrPointer(const void* pointer, int line) {
    SetSourcePos(kStrFile, line);
    AssertPointer(pointer);
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// ASCII-only case folding: letters correspond, every other byte is itself.
bool SameNoCase(unsigned char a, unsigned char b) { return Upper(a) == Upper(b); }

}  // namespace

int StrLen(const char* text) {
    CheckStrPointer(text, __LINE__);
    int length = 0;
    while (text[length]) ++length;
    return length;
}

int StrCopy(char* destination, const char* source) {
    CheckStrPointer(destination, __LINE__);
    CheckStrPointer(source, __LINE__);
    while ((*destination++ = *source++)) {
    }
    return 1;
}

int StrAppend(char* destination, const char* source) {
    CheckStrPointer(destination, __LINE__);
    CheckStrPointer(source, __LINE__);
    while (*destination) ++destination;
    while ((*destination++ = *source++)) {
    }
    return 1;
}

int StrEqual(const char* a, const char* b) {
    CheckStrPointer(a, __LINE__);
    CheckStrPointer(b, __LINE__);
    for (;; ++a, ++b) {
        if (*a != *b) return 0;
        if (!*a) return 1;
    }
}

int StrEqualNoCase(const char* a, const char* b) {
    CheckStrPointer(a, __LINE__);
    CheckStrPointer(b, __LINE__);
    for (;; ++a, ++b) {
        if (!SameNoCase(*a, *b)) return 0;
        if (!*a) return 1;
    }
}

// Exactly n pairs; a terminator is compared like any other byte, so that
// callers can look for a marker inside a loaded buffer. The first difference
// stops the comparison.
int StrEqualN(const char* a, const char* b, int n) {
    CheckStrPointer(a, __LINE__);
    CheckStrPointer(b, __LINE__);
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

int StrEqualNoCaseN(const char* a, const char* b, int n) {
    CheckStrPointer(a, __LINE__);
    CheckStrPointer(b, __LINE__);
    for (int i = 0; i < n; ++i)
        if (!SameNoCase(a[i], b[i])) return 0;
    return 1;
}

namespace {

// The first position of text where the pattern's bytes follow; an empty text
// never matches, an empty pattern matches at the first byte of any other.
template <class Equal>
int Find(const char* text, const char* pattern, const char** position, Equal equal) {
    const int length = StrLen(pattern);
    for (const char* p = text; *p; ++p) {
        if (equal(p, pattern, length)) {
            *position = p;
            return 1;
        }
    }
    *position = nullptr;
    return 0;
}

}  // namespace

int StrFind(const char* text, const char* pattern, const char** position) {
    CheckStrPointer(text, __LINE__);
    CheckStrPointer(pattern, __LINE__);
    CheckStrPointer(position, __LINE__);
    return Find(text, pattern, position, StrEqualN);
}

int StrFindNoCase(const char* text, const char* pattern, const char** position) {
    CheckStrPointer(text, __LINE__);
    CheckStrPointer(pattern, __LINE__);
    CheckStrPointer(position, __LINE__);
    return Find(text, pattern, position, StrEqualNoCaseN);
}

int StrUpper(char* text) {
    CheckStrPointer(text, __LINE__);
    for (; *text; ++text) *text = static_cast<char>(Upper(*text));
    return 1;
}

int StrReverse(char* text) {
    int length = StrLen(text);
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        char c = text[i];
        text[i] = text[j];
        text[j] = c;
    }
    return 1;
}

// Each byte, folded to upper case, is xor-ed in at a shift that cycles through
// 0, 7, 13, 20 and 27 bits; bits shifted past bit 31 are lost.
int QuickCrc(const char* text, uint32_t* hash) {
    CheckStrPointer(text, __LINE__);
    CheckStrPointer(hash, __LINE__);
    static constexpr int kShifts[5] = {0, 7, 13, 20, 27};
    uint32_t h = 0;
    int k = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= static_cast<uint32_t>(Upper(*p)) << kShifts[k];
        k = (k == 4) ? 0 : k + 1;
    }
    *hash = h;
    return 1;
}
