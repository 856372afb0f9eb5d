// The library's string operations on 8-bit NUL-terminated text (ASCII-only
// case folding) and QuickCrc, the case-insensitive hash of script keywords.
// Every operation checks its pointers; a null one is a fatal assertion.
#pragma once

#include <cstdint>

int StrLen(const char* text);
int StrCopy(char* destination, const char* source);
int StrAppend(char* destination, const char* source);
int StrEqual(const char* a, const char* b);
int StrEqualNoCase(const char* a, const char* b);
int StrEqualN(const char* a, const char* b, int n);
int StrEqualNoCaseN(const char* a, const char* b, int n);
int StrFind(const char* text, const char* pattern, const char** position);
int StrFindNoCase(const char* text, const char* pattern, const char** position);
int StrUpper(char* text);
int StrReverse(char* text);
int QuickCrc(const char* text, uint32_t* hash);
