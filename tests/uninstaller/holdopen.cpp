// holdopen [-image] FILE FLAG: opens FILE for reading without sharing delete
// access (as a program that has a document open would), writes FLAG to say
// so, and keeps the file open until FLAG is deleted or two minutes have
// passed. With -image it shares reading only, as the system holds a running
// program's own file: nobody can write, replace or delete it meanwhile. The
// installer's and uninstaller's tests use it to hold a payload file under Wine.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
    bool image = argc == 4 && std::strcmp(argv[1], "-image") == 0;
    if (argc != 3 && !image) return 2;
    const char* path = argv[argc - 2];
    const char* flag_path = argv[argc - 1];
    DWORD share = image ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE flag = CreateFileA(flag_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (flag == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(flag);
    for (int waited = 0; waited < 1200 && GetFileAttributesA(flag_path) != INVALID_FILE_ATTRIBUTES; ++waited) Sleep(100);
    CloseHandle(file);
    return 0;
}
