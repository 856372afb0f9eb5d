// The journal's portable part: the name of a product's one-at-a-time lock.
#include "journal.h"

#include <cstdio>

#include "bramble-core.h"

void JournalLockName(const char* company, const char* product, char* name) {
    CheckPointer(company);
    CheckPointer(product);
    CheckPointer(name);
    // The system takes names of up to 259 characters; longer names are cut
    // and made unique again by the CRC-32 of the whole.
    constexpr int kKept = JOURNAL_LOCK_NAME_SIZE - 1 - 9;  // room for "~" and 8 hex digits
    char whole[2 * SCRIPT_FIELD_SIZE + 2];
    int length = std::snprintf(whole, sizeof whole, "%s %s", company, product);
    if (length < 0) length = 0;
    if (length >= static_cast<int>(sizeof whole)) length = sizeof whole - 1;
    int used = std::snprintf(name, JOURNAL_LOCK_NAME_SIZE, "Bramble.Install.%s", whole);
    if (used < 0 || used >= JOURNAL_LOCK_NAME_SIZE)
        std::snprintf(name + kKept, JOURNAL_LOCK_NAME_SIZE - kKept, "~%.8X", static_cast<unsigned>(Crc32(whole, length)));
    // A backslash would be read as a namespace separator.
    for (char* c = name; *c; ++c)
        if (*c == '\\') *c = '/';
}
