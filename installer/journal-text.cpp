// The journal's portable part: the name of a product's one-at-a-time lock.
#include "journal.h"

#include "bramble-core.h"

void JournalLockName(const char* company, const char* product, char* name) {
    CheckPointer(company);
    CheckPointer(product);
    CheckPointer(name);
    static constexpr char kPrefix[] = "Bramble.Install.";
    int length = 0;
    auto put = [&](const char* text) {
        for (; *text && length < JOURNAL_LOCK_NAME_SIZE - 1; ++text) name[length++] = *text == '\\' ? '/' : *text;
    };
    put(kPrefix);
    put(company);
    put(" ");
    put(product);
    name[length] = '\0';
}
