// The installer's two places in the registry: the chosen install path below
// the product's own key (HKEY_CURRENT_USER), which a later installation reads
// back, and the entry in the system's list of installed software
// (HKEY_LOCAL_MACHINE) that DONE writes with its closing box. Win32 only.
#pragma once

#include "script.h"

// Key paths and values: 319 characters and a terminator.
constexpr int REGISTRATION_TEXT_SIZE = EXPAND_PATH_SIZE;

// "Install Path" = install_path below registry_path, when that is set. A key
// that can be neither opened nor created ends the installer (fatal report); a
// value that cannot be set is logged.
void InstallPathRecord(const Script* script);

// The "Install Path" recorded below registry_path into path (size bytes).
// Returns 1, or 0 when there is none, it does not fit, or it cannot be read
// (each logged).
int InstallPathRead(const Script* script, char* path, int size);

// "DisplayName" and "UninstallString" below
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<company> <product>,
// and beside them what the script says of the product: DisplayVersion
// (PRODUCT VERSION), Publisher (COMPANY NAME), InstallLocation, DisplayIcon
// (the program of the first ADD ITEM, else the uninstaller), EstimatedSize
// (kilobytes INSTALL wrote), QuietUninstallString (the uninstaller quoted,
// with -silent), URLUpdateInfo (UPDATE URL), InstallDate (YYYYMMDD, today),
// NoModify and NoRepair (1). A value whose source is empty is not written, and
// one an earlier installation wrote is removed. Failures as for
// InstallPathRecord.
void UninstallEntryWrite(const Script* script);

// DONE: the uninstall entry when uninstall_name is set, then the closing box
// under the caption of TEXT (or "Installation Complete!"). Returns 1.
int HandleDone(Script* script, const char* arguments, int* consumed);
