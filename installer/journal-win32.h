// The Win32 half of the journal: what a run changes, kept so that it can be
// undone, and the one-at-a-time lock of a product.
#pragma once

#include "journal.h"

// Takes the lock of company and product for the rest of the process. Returns
// 1, or 0 (logged) when another process holds it.
int JournalLockTake(const char* company, const char* product);

// Silent: a file in use is written beside the old one and replaced at the
// next restart, instead of failing. Set once at start-up.
void JournalSetSilent(int silent);

// Before path is first written: a file already there is copied to the
// private folder of its volume (made on first use, with an unpredictable
// name); a new one is noted as created. A path the journal has already seen
// (a retried INSTALL) is left as it is. Writes into target
// (EXPAND_PATH_SIZE bytes) the path to write the new bytes to: path, or, for
// a file held open by a running program in a silent run, a new file beside
// it. An interactive run names the file and the program holding it and offers
// Retry until it is free. Returns 0 (with the reason shown and logged) when
// the file cannot be written: no copy could be made, or the user gave up.
// existed (may be null): 1 when something was at path before, else 0.
// same (may be null): the bytes path is about to get, and room to read the
// file there (size + 1 bytes). When a plain file (not read-only, hidden or a
// system file) holds exactly those bytes already, it is left as it is and
// the result is 2: there is nothing to write.
struct JournalBytes {
    const uint8_t* bytes;
    uint32_t size;
    uint8_t* scratch;
};
int JournalFileBefore(const char* path, char* target, int* existed, const JournalBytes* same = nullptr);

// 1 when the folder holding path (up to its last backslash) lies in a folder
// this run made and was not made itself: it cannot be there yet.
int JournalFolderMissing(const char* path);

// After target (from JournalFileBefore) was written for path: a file
// written beside path replaces it at the next restart. Returns 1, or 0 when
// the replacement could not be scheduled (logged).
int JournalFileAfter(const char* path, const char* target);

// A folder the installation made.
void JournalFolderCreated(const char* path);

// Before a key below root is opened or created to be written: its missing
// parent keys and itself are noted as created, and, when it exists, every
// value it holds is kept. Rollback puts the values back (removing the ones
// added) and deletes the keys it created once they are empty. A key the
// journal has already seen is left as it is.
void JournalRegistryKey(int root, const char* path);

// A component library registered (registered 1) or unregistered (0).
void JournalComponent(const char* path, int registered);

// A program started by EXECUTE: it cannot be undone, rollback says so.
void JournalProgram(const char* file);

// 1 when a file replacement waits for the next restart.
int JournalRestartNeeded();

// Undoes the journal in reverse order and empties it. safe_only: after a
// memory fault, the components are not called (foreign code in a damaged
// process). Returns 1 when everything was undone, 0 when something could not
// be (each logged).
int JournalRollback(int safe_only);

// The installation completed: the copies and their private folders are
// deleted and the journal emptied. Returns 1.
int JournalCommit();
