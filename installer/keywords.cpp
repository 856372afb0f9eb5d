// The keyword table and the handlers of the plain settings commands.
#include "keywords.h"

#include <cstddef>
#include <utility>

#include "bramble-str.h"

int HandleCompanyName(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->company_name, consumed);
}

int HandleProductName(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->product_name, consumed);
}

int HandleProductVersion(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->product_version, consumed);
}

int HandleText(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->text, consumed);
}

int HandleRegistryPath(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->registry_path, consumed);
}

int HandleUpdateUrl(Script* script, const char* arguments, int* consumed) {
    return ArgReadLine(arguments, script->update_url, consumed);
}

int HandleInstallSize(Script* script, const char* arguments, int* consumed) {
    char line[SCRIPT_FIELD_SIZE];
    ArgReadLine(arguments, line, consumed);
    script->install_size = ArgInteger(line);  // kilobytes; replaces any earlier value
    return 1;
}

// A pause point: the executor turns the 0 into a pause, not a failure.
int HandleBreak(Script*, const char*, int*) { return 0; }

const Command* CommandTableFind(const char* keyword) {
    uint32_t crc = 0;
    QuickCrc(keyword, &crc);
    int length = StrLen(keyword);
    for (const Command& entry : CommandTable) {
        uint32_t entry_crc = 0;
        QuickCrc(entry.keyword, &entry_crc);
        if (StrLen(entry.keyword) == length && entry_crc == crc) return &entry;
    }
    return nullptr;
}

namespace {

// Registers row I when it has a handler: keyword and handler are constants
// here, so nothing else of the row is kept in the program.
template <size_t I>
void RegisterRow() {
    constexpr CommandHandler handler = CommandTable[I].handler;
    if constexpr (handler != nullptr) CommandRegister(CommandTable[I].keyword, handler);
}

template <size_t... I>
void RegisterRows(std::index_sequence<I...>) {
    (RegisterRow<I>(), ...);
}

}  // namespace

int CommandsInit() {
    RegisterRows(std::make_index_sequence<COMMAND_TABLE_SIZE>());
    return 1;
}
