// The brand field: 80 bytes in the installer's initialised data that the
// branding tool overwrites in the program file with the brand text. Its size
// and marker are shared by the installer (payload), ffs brand and ffs build.
#pragma once

// As built the field holds the marker, 71 spaces and a zero byte; a brand text
// takes 79 characters at most and its zero byte. The installer takes the
// program as unbranded while the field still begins with the marker.
constexpr int BRAND_FIELD_SIZE = 80;  // bytes, terminator included
constexpr char BRAND_MARKER[] = "[BRND42]";
constexpr int BRAND_MARKER_LENGTH = 8;
static_assert(sizeof BRAND_MARKER - 1 == BRAND_MARKER_LENGTH, "the marker's length is spelt with it");
