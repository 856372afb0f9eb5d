// The Win32 half of the payload: writing files and folders, INSTALL and the
// uninstaller with its record.
#pragma once

#include "payload.h"

// Writes length bytes to path, creating missing folders when the first open
// fails. Returns 1 only when every byte was written and the file closed
// cleanly; on 0 no partly written file is left behind.
int FileWrite(const char* path, const void* buffer, uint32_t length);

// Makes the folder path and every missing parent (a final backslash is
// allowed). Failures show later, when a file cannot be created. Returns 1.
int DirectoryCreate(const char* path);

// The uninstaller with its record, written to ExpandPath(uninstall_name).
int UninstallerWrite(Script* script);

// Releases what this run has installed so far (the uninstaller's list), at
// the installer's end. Returns 1.
int PayloadRemove();

// What INSTALL wrote, until PayloadRemove: the uninstaller's list (the files
// with their sizes; on an upgrade also those of the version it replaces that
// stay on the list), and in *uninstaller_size the bytes of the uninstaller
// this run wrote (0 when it wrote none).
const InstallRecord* PayloadWritten(uint32_t* uninstaller_size);

// INSTALL: every listed entry below its destination, then the uninstaller.
// Refuses first, before anything is written, a list name that leaves its
// folder and an existing uninstaller of another product at the uninstaller's
// place.
// Returns 1 when everything was written, 0 at the first failure.
int HandleInstall(Script* script, const char* arguments, int* consumed);
