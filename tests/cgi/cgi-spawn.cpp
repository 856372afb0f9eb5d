// Starts a program the way a Windows web server starts a CGI program: its
// standard input is a file opened for reading and its standard output a file
// opened for writing (kept as it is, not emptied), both passed as inherited
// handles, and the environment is this process's own.
//   cgi-spawn PROGRAM INPUT OUTPUT
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: cgi-spawn PROGRAM INPUT OUTPUT\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA(argv[3], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cgi-spawn: cannot open %s or %s (error %lu)\n", argv[2], argv[3], GetLastError());
        return 2;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = std::string("\"") + argv[1] + "\"";
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        fprintf(stderr, "cgi-spawn: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(input);
    CloseHandle(output);
    return static_cast<int>(code);
}
