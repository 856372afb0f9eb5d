// Reading the uninstaller's record from its own file.

#include "record.h"

#include <cstdio>
#include <cstring>

#include "bramble-core.h"
#include "payload.h"

namespace {

constexpr int TAG_SIZE = 4;      // bytes of "FFS?"
constexpr int TRAILER_SIZE = 4;  // bytes of the tag's offset at the end

// Assembles four bytes, lowest first: the bytes 10 00 00 00 give 16.
uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

int UninstallRecordParse(const uint8_t* file, uint32_t size, Script** result) {
    CheckPointer(result);
    if (size > 0) CheckPointer(file);
    // Fewer than eight bytes cannot hold both the tag and the trailer. This also keeps the
    // subtractions below from wrapping.
    if (size < TAG_SIZE + TRAILER_SIZE) {
        LogPrintf("Uninstall record missing (file of %u bytes)\n", size);
        return 0;
    }
    uint32_t tag = ReadLe32(file + size - TRAILER_SIZE);
    // The bound keeps the tag and the trailer inside the file. For a file of 100 bytes the tag may
    // start at byte 92 at most.
    if (tag > size - TAG_SIZE - TRAILER_SIZE || std::memcmp(file + tag, UNINSTALLER_TAG, TAG_SIZE) != 0) {
        LogPrintf("Uninstall record missing (no tag at %u)\n", tag);
        return 0;
    }
    // The script lies between the tag and the trailer. For size 100 and tag 60 that is 100 - 4 -
    // 60 - 4 = 32 bytes.
    uint32_t script_size = size - TRAILER_SIZE - tag - TAG_SIZE;
    // The bound keeps the int casts below exact.
    if (script_size >= static_cast<uint32_t>(MEMORY_MAXIMUM)) {
        LogPrintf("Uninstall record missing (script of %u bytes)\n", script_size);
        return 0;
    }
    // Unscrambled in the Script's own copy: the file's bytes stay as they are.
    ScriptFromText(result, reinterpret_cast<const char*>(file + tag + TAG_SIZE), static_cast<int>(script_size));
    ScriptScramble(reinterpret_cast<uint8_t*>((*result)->data), static_cast<int>(script_size), SCRAMBLE_KEY,
                   SCRAMBLE_KEY_LENGTH);
    return 1;
}

int UninstallRecordRead(const char* path, Script** result) {
    CheckPointer(path);
    CheckPointer(result);
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        LogPrintf("Unable to open '%s'\n", path);
        return 0;
    }
    // Stays -1 when the seek fails, so the check below rejects it.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || size >= MEMORY_MAXIMUM || std::fseek(file, 0, SEEK_SET) != 0) {
        LogPrintf("Unable to read '%s'\n", path);
        std::fclose(file);
        return 0;
    }
    // An empty file still gets a one-byte buffer. Parse then rejects size 0.
    int bytes = size > 0 ? static_cast<int>(size) : 1;
    uint8_t* buffer = static_cast<uint8_t*>(MemoryAlloc(bytes));
    int ok = std::fread(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!ok) {
        LogPrintf("Unable to read '%s'\n", path);
    } else {
        ok = UninstallRecordParse(buffer, static_cast<uint32_t>(size), result);
    }
    // Freed on every path after fopen succeeds; the Script keeps its own copy of the text.
    MemoryFree(&buffer, bytes);
    return ok;
}
