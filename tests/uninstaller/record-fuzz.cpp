// Fuzz target of the uninstaller's record: any file is read as an uninstaller
// with its record. Reading must not crash and must leave the tracked heap
// empty; a refused file leaves no script and no list; an accepted list names
// only full paths without a step up, and written again it reads back the same.
//
// The first input byte chooses the mode: odd values re-sum the list's CRC-32
// before reading, so that changed entries get past that first gate and reach
// the rules of each entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bramble-core.h"
#include "uninstall-record.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Re-sums the CRC-32 of the list when the file ends as a record with a list does.
void Reseal(Bytes* file) {
    if (file->size() < 20 || std::memcmp(file->data() + file->size() - 8, RECORD_LIST_TAG, 4) != 0) return;
    size_t footer = file->size() - 16;
    uint32_t length = Le32(*file, footer);
    if (length > footer) return;
    uint32_t crc = Crc32(file->data() + footer - length, static_cast<int>(length));
    for (int i = 0; i < 4; ++i) (*file)[footer + 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    Bytes file(data + 1, data + size);
    if (data[0] & 1) Reseal(&file);
    static bool started = MemoryInit(MEMORY_MAXIMUM, 0);
    (void)started;
    Script* script = nullptr;
    InstallRecord list = {};
    if (UninstallRecordParse(file.data(), static_cast<uint32_t>(file.size()), &script, &list)) {
        Check(script != nullptr);
        for (int i = 0; i < list.count; ++i) {
            const char* path = list.entries[i].path;
            bool drive = path[1] == ':' && path[2] == '\\';
            Check(drive || (path[0] == '\\' && path[1] == '\\'));
            Check(!PathLeavesFolder(path + (drive ? 3 : 2)));
        }
        if (list.has_list) {
            // Written again behind an empty program, the same list reads back.
            Bytes again(UninstallerRecordSize(script->size, &list));
            UninstallerRecordFill(again.data(), 0, script->data, script->size, &list);
            Script* script2 = nullptr;
            InstallRecord list2 = {};
            Check(UninstallRecordParse(again.data(), static_cast<uint32_t>(again.size()), &script2, &list2) == 1);
            Check(list2.count == list.count && script2->size == script->size);
            for (int i = 0; i < list.count; ++i)
                Check(std::memcmp(&list.entries[i], &list2.entries[i], sizeof(RecordEntry)) == 0);
            ScriptFree(&script2);
            RecordFree(&list2);
        }
        ScriptFree(&script);
    } else {
        Check(script == nullptr && list.count == 0 && list.entries == nullptr);
    }
    RecordFree(&list);
    Check(MemoryGetStatistics().blocks == 0);
    return 0;
}
