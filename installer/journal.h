// The installation's journal: everything a run changes, in the order it did
// it, so that an installation that ends before its end can be undone and
// leave the machine as it found it. Files it created, files it replaced (with
// a copy of their previous bytes in a private folder on the same volume),
// folders, registry keys and values, components, and the programs it started
// (which cannot be undone, only named). Also the one-at-a-time lock of a
// product's installer and uninstaller.
#pragma once

#include "script.h"

// The name of the lock that lets one installer or uninstaller of a product
// run at a time: "Bramble.Install." followed by company, a blank and product,
// every backslash (which the system reads as a namespace separator) turned
// into a slash. A name past the system's 259 characters is cut and ends in
// "~" and the CRC-32 of company and product, so two products never share it.
constexpr int JOURNAL_LOCK_NAME_SIZE = 260;
void JournalLockName(const char* company, const char* product, char* name);

// Exit codes: done, the replacement of a file in use waits for a restart (what
// deployment tools read as "restart needed"); another installer or uninstaller
// of the same product is running.
constexpr int EXIT_RESTART_NEEDED = 3010;
constexpr int EXIT_ALREADY_RUNNING = 1618;
