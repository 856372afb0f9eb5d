// Resource ids of the installer: icons 1xx, dialog templates 117 and 10xx,
// controls 10xx within their dialog. Shared by the resource script and the code.
#pragma once

#define IDI_INSTALL 104          // the program's icon

#define IDD_PROGRESS 117         // modeless "Please wait..." with one progress bar
#define IDD_DESTINATION 1001     // destination directory and disk space
#define IDD_AGREEMENT 1002       // licence text, "I Accept" / "I Do Not Accept"
#define IDD_MESSAGE 1003         // message text, "Continue" / "Exit Setup"

// Dialog 117
#define IDC_PROGRESS_BAR 1012

// Dialog 1001
#define IDC_DESTINATION_PATH 1009
#define IDC_DESTINATION_BROWSE 1010
#define IDC_SPACE_FREE 1011
#define IDC_SPACE_USED 1012
#define IDC_SPACE_AFTER 1013
#define IDC_DESTINATION_PROMPT 1015

// Dialogs 1002 and 1003
#define IDC_AGREEMENT_TEXT 1012
#define IDC_MESSAGE_TEXT 1013
