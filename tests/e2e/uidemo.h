// Resource ids of uidemo.exe, the small program that the end-to-end harness
// proves itself on.
#pragma once

#define IDD_DEMO 200
#define IDC_NAME 100
#define IDC_ASK 101
#define IDC_LABEL 102
#define IDC_BAR 103
#define IDC_BROWSE 104
