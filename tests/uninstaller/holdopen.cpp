// holdopen FILE FLAG: opens FILE for reading without sharing delete access (as
// a program that has a document open would), writes FLAG to say so, and keeps
// the file open until FLAG is deleted or two minutes have passed. The
// uninstaller's tests use it to hold a payload file under Wine.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE flag = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (flag == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(flag);
    for (int waited = 0; waited < 1200 && GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES; ++waited) Sleep(100);
    CloseHandle(file);
    return 0;
}
