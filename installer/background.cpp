// The display commands and the arithmetic of the background. Each argument of
// GRADIENT START, GRADIENT END, FONT and STRING is read into one 80-byte line
// buffer; a table grows to the highest ID used, refused when it would not fit
// the tracked heap rather than left to wrap.
#include "background.h"

#include <cmath>
#include <cstdio>

#include "bramble-core.h"
#include "bramble-str.h"
#include "command.h"
#include "ffs.h"

namespace {

// Fatal reports of the handlers name the file as the log shows it.
constexpr const char* kCommandFile = "command.c";
constexpr int kFontIdLine = 946;    // FONT with an ID below 1
constexpr int kStringIdLine = 1080;  // STRING with an ID below 1

// Fractions of the client area are held within a million screens, so that
// every position and font size computed from them fits an int.
constexpr double kFractionLimit = 1e6;

struct BackgroundState {
    int limited_graphics = 0;  // the system refused a font: gradient only from then on
};
BackgroundState background;

// Bytes a table of count records of record_size bytes needs, or -1 when that
// passes what the tracked heap has left (the old table is still held while
// the new one is filled, so both must fit).
long long TableBytes(long long count, long long record_size) {
    MemoryStatistics heap = MemoryGetStatistics();
    long long bytes = count * record_size;
    long long room = static_cast<long long>(heap.limit) - heap.bytes - 64;  // guards and rounding
    return bytes <= room ? bytes : -1;
}

// Grows *table (count records of record_size bytes) to hold id records; the
// new records are zero-filled. 0 when the table would not fit the heap.
int TableGrow(void** table, int32_t* count, int id, int record_size) {
    if (id <= *count) return 1;
    long long bytes = TableBytes(id, record_size);
    if (bytes < 0) return 0;
    auto* grown = static_cast<char*>(MemoryAlloc(static_cast<int>(bytes), kCommandFile, __LINE__));
    if (*count > 0) {
        const char* old = static_cast<const char*>(*table);
        for (long long i = 0; i < static_cast<long long>(*count) * record_size; ++i) grown[i] = old[i];
        MemoryFree(table, *count * record_size, kCommandFile, __LINE__);
    }
    *table = grown;
    *count = id;
    return 1;
}

// Rounds down, held within +-1e9 so that the result always fits an int.
int FloorToInt(double value) {
    value = std::floor(value);
    if (value > 1e9) return 1000000000;
    if (value < -1e9) return -1000000000;
    return static_cast<int>(value);
}

// Writes size bytes to a new file at path. 1 on success.
int SaveFile(const char* path, const void* data, uint32_t size) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    int written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Copies source into destination (size bytes), cut at size - 1 characters.
void CopyBounded(char* destination, int size, const char* source) {
    int length = 0;
    for (; source[length] && length < size - 1; ++length) destination[length] = source[length];
    destination[length] = '\0';
}

}  // namespace

// ---- Command handlers -------------------------------------------------------------

int HandleGradientStart(Script* script, const char* arguments, int* consumed) {
    char line[BACKGROUND_ARGUMENT_SIZE];
    ArgReadLine(arguments, line, consumed);
    return ParseByteList(script->gradient_start, 3, line);
}

int HandleGradientEnd(Script* script, const char* arguments, int* consumed) {
    char line[BACKGROUND_ARGUMENT_SIZE];
    ArgReadLine(arguments, line, consumed);
    return ParseByteList(script->gradient_end, 3, line);
}

int HandleFont(Script* script, const char* arguments, int* consumed) {
    char line[BACKGROUND_ARGUMENT_SIZE];
    ArgReadLine(arguments, line, consumed);
    int id = ArgInteger(line);
    if (id < 1) {
        SetSourcePos(kCommandFile, kFontIdLine);
        Abort("Invalid string ID (%d / %d)\n", id, script->font_count);
    }
    if (!TableGrow(reinterpret_cast<void**>(&script->fonts), &script->font_count, id,
                   static_cast<int>(sizeof(FontEntry)))) {
        LogPrintf("Font ID too large (%d / %d)\n", id, script->font_count);
        return 0;
    }
    FontEntry& entry = script->fonts[id - 1];
    ArgReadLine(arguments, line, consumed);
    CopyBounded(entry.name, sizeof entry.name, line);

    uint32_t size = 0;
    if (!FfsGetSize(entry.name, &size)) {
        LogPrintf("Unable to get size for '%s'\n", entry.name);
        return 0;
    }
    if (TableBytes(size, 1) < 0) {  // a size the heap cannot hold is a damaged entry
        LogPrintf("Unable to load '%s'\n", entry.name);
        return 0;
    }

    // The path is checked before anything is loaded: a font name that does
    // not fit is refused, never cut into the name of another file.
    char path[FONT_PATH_SIZE];
    if (!ShellFolder(SHELL_FOLDER_PRIVATE, path, FONT_PATH_SIZE) ||
        StrLen(path) + StrLen(entry.name) >= FONT_PATH_SIZE) {
        LogPrintf("Font path too long for '%s' (more than %d characters)\n", entry.name, FONT_PATH_SIZE - 1);
        return 0;
    }
    StrAppend(path, entry.name);

    int buffer_size = static_cast<int>(size);
    void* buffer = MemoryAlloc(buffer_size > 0 ? buffer_size : 1, kCommandFile, __LINE__);
    int result = 0;
    if (!FfsLoad(entry.name, buffer, size)) {
        LogPrintf("Unable to load '%s'\n", entry.name);
    } else if (!SaveFile(path, buffer, size)) {
        LogPrintf("Unable to save '%s'\n", path);
    } else {
        result = 1;
    }
    MemoryFree(&buffer, buffer_size > 0 ? buffer_size : 1, kCommandFile, __LINE__);
    if (result) FontAdd(path);
    return result;
}

int HandleString(Script* script, const char* arguments, int* consumed) {
    char line[BACKGROUND_ARGUMENT_SIZE];
    ArgReadLine(arguments, line, consumed);
    int id = ArgInteger(line);
    if (id < 1) {
        SetSourcePos(kCommandFile, kStringIdLine);
        Abort("Invalid string ID (%d / %d)\n", id, script->string_count);
    }
    if (!TableGrow(reinterpret_cast<void**>(&script->strings), &script->string_count, id,
                   static_cast<int>(sizeof(TextItem)))) {
        LogPrintf("String ID too large (%d / %d)\n", id, script->string_count);
        return 0;
    }
    TextItem& item = script->strings[id - 1];

    ArgReadLine(arguments, line, consumed);
    CopyBounded(item.face, sizeof item.face, line);
    float* fractions[] = {&item.font_width, &item.font_height, &item.x, &item.y};
    for (float* fraction : fractions) {
        ArgReadLine(arguments, line, consumed);
        *fraction = ArgFraction(line);
    }
    ArgReadLine(arguments, line, consumed);
    ParseByteList(item.colour, 3, line);
    ArgReadLine(arguments, line, consumed);
    item.flags = TextItemFlags(line);
    ArgReadLine(arguments, line, consumed);
    CopyBounded(item.text, sizeof item.text, line);
    return 1;
}

int HandleRefresh(Script* script, const char*, int*) {
    if (script->window) BackgroundInvalidate(script->window);
    return 1;
}

// ---- Arithmetic ----------------------------------------------------------------

void GradientColour(const uint8_t start[3], const uint8_t end[3], int i, uint8_t colour[3]) {
    double t = i / static_cast<double>(GRADIENT_BANDS);
    for (int c = 0; c < 3; ++c) {
        double from = std::trunc(start[c] * (1.0 - t));
        colour[c] = static_cast<uint8_t>(std::trunc(from + end[c] * t));
    }
}

int GradientBandEdge(int top, int bottom, int j) {
    double step = (bottom - top) / static_cast<double>(GRADIENT_BANDS);
    return top + static_cast<int>(j * step);  // the cast cuts toward zero
}

void TextItemOrigin(const TextItem& item, int width, int height, int cx, int cy, int* x, int* y) {
    double left = width * static_cast<double>(item.x);
    double top = height * static_cast<double>(item.y);
    if (item.flags & TI_RIGHT) left -= cx;
    if (item.flags & TI_UP) top -= cy;
    if (item.flags & TI_CENTERX) left -= cx / 2;
    if (item.flags & TI_CENTERY) top -= cy / 2;
    *x = FloorToInt(left);
    *y = FloorToInt(top);
}

float ArgFraction(const char* text) {
    CheckPointer(text);
    while (*text == ' ') ++text;
    double sign = 1.0;
    if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1.0 : 1.0;
    double value = 0.0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text, digits = true) value = value * 10.0 + (*text - '0');
    if (*text == '.') {
        double scale = 0.1;
        for (++text; *text >= '0' && *text <= '9'; ++text, digits = true, scale /= 10.0) value += (*text - '0') * scale;
    }
    if (!digits) return 0.0f;
    if (*text == 'e' || *text == 'E') {
        int exponent = ArgInteger(text + 1);
        if (exponent > 12) exponent = 12;  // beyond the clamp below either way
        if (exponent < -40) exponent = -40;
        for (; exponent > 0; --exponent) value *= 10.0;
        for (; exponent < 0; ++exponent) value /= 10.0;
    }
    if (value > kFractionLimit) value = kFractionLimit;
    return static_cast<float>(sign * value);
}

int TextItemFontHeight(const TextItem& item, int height) {
    return FloorToInt(height * static_cast<double>(item.font_height));
}

int TextItemFontWidth(const TextItem& item, int width) {
    return FloorToInt(width * static_cast<double>(item.font_width));
}

uint32_t TextItemFlags(const char* words) {
    struct Word {
        const char* name;
        uint32_t bit;
    };
    static const Word kWords[] = {
        {"ITALIC", TI_ITALIC}, {"BOLD", TI_BOLD},   {"UNDERLINE", TI_UNDERLINE}, {"LEFT", 0},
        {"DOWN", 0},           {"RIGHT", TI_RIGHT}, {"UP", TI_UP},               {"CENTERX", TI_CENTERX},
        {"CENTERY", TI_CENTERY},
    };
    uint32_t flags = 0;
    const char* found = nullptr;
    for (const Word& word : kWords)
        if (StrFindNoCase(words, word.name, &found)) flags |= word.bit;
    return flags;
}

// ---- Fonts -------------------------------------------------------------------------

int LimitedGraphics() { return background.limited_graphics; }

int SetLimitedGraphics(int limited) {
    background.limited_graphics = limited;
    return 1;
}
