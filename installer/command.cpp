// The registered keywords. A keyword is identified by its length and quick
// CRC only, so registration refuses two keywords that cannot be told apart
// that way.
#include "command.h"

#include "bramble-core.h"
#include "bramble-str.h"

namespace {

// Allocations and fatal reports name this file as the log shows it.
constexpr const char* kCommandFile = "command.c";

struct CommandState {
    CommandNode* head = nullptr;  // longest keyword first
};
CommandState commands;

}  // namespace

int CommandsRemove() {
    while (CommandNode* entry = commands.head) {
        commands.head = entry->next;
        MemoryFree(&entry, static_cast<int>(sizeof(CommandNode)), kCommandFile, __LINE__);
    }
    return 1;
}

int CommandRegister(const char* keyword, CommandHandler handler) {
    CheckPointer(keyword);
    CheckPointer(reinterpret_cast<const void*>(handler));
    int length = StrLen(keyword);
    if (length >= SCRIPT_KEYWORD_SIZE) {
        SetSourcePos(kCommandFile, 107);
        Abort("Command keyword too long (%s) (%d > %d)\n", keyword, length, SCRIPT_KEYWORD_SIZE);
    }
    auto* entry = static_cast<CommandNode*>(MemoryAlloc(sizeof(CommandNode), kCommandFile, __LINE__));
    entry->length = length;
    entry->handler = handler;
    StrCopy(entry->keyword, keyword);
    QuickCrc(entry->keyword, &entry->quick_crc);

    for (const CommandNode* old = commands.head; old; old = old->next) {
        if (old->quick_crc != entry->quick_crc) continue;
        LogPrintf("Matching quick CRC's (%s) and (%s)\n", old->keyword, entry->keyword);
        if (old->length == entry->length) {
            SetSourcePos(kCommandFile, 120);
            Abort("Matching lengths failure (%d)\n", length);
        }
    }

    // Before the first entry that is not longer: among equal lengths the
    // later registration comes first.
    CommandNode** link = &commands.head;
    while (*link && (*link)->length > length) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    return 1;
}

const CommandNode* CommandFind(const char* keyword, int* visited) {
    CheckPointer(keyword);
    int length = StrLen(keyword);
    uint32_t crc = 0;
    QuickCrc(keyword, &crc);
    int steps = 0;
    const CommandNode* found = nullptr;
    for (const CommandNode* entry = commands.head; entry; entry = entry->next) {
        ++steps;
        if (entry->length < length) break;  // every later entry is shorter still
        if (entry->length == length && entry->quick_crc == crc) {
            found = entry;
            break;
        }
    }
    if (visited) *visited = steps;
    return found;
}

int CommandExists(const char* keyword) { return CommandFind(keyword, nullptr) != nullptr; }

int CommandDispatch(const char* keyword, Script* script, const char* arguments, int* consumed) {
    CheckPointer(consumed);
    *consumed = 0;
    const CommandNode* entry = CommandFind(keyword, nullptr);
    if (!entry) return 0;
    return entry->handler(script, arguments, consumed);
}

