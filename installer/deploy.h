// What deployment tools and administrators drive both programs with: the
// switches -log=FILE, -report=FILE, -help and /?, the help text in a box or on
// the console, and the report, a small JSON document built in the tracked heap
// and written whole to a temporary file that is then renamed into place, so a
// reader never sees half of it. Win32 only; setup.exe and uninst.exe share it.
#pragma once

#include <cstdint>

// A file named by a switch, as a full path: 259 characters and a terminator.
constexpr int DEPLOY_PATH_SIZE = 260;

struct DeploySwitches {
    int help;                       // "-help" or "/?"
    char log[DEPLOY_PATH_SIZE];     // -log=FILE as a full path; empty without the switch
    char report[DEPLOY_PATH_SIZE];  // -report=FILE as a full path; empty without the switch
};

// Reads the switches from the command-line tail, one argument at a time (the
// switch names in any letter case; the file may be quoted, or the whole
// argument). A relative FILE is taken from the current folder. Returns 1, or
// 0 with the switch's path left empty and one log line when a FILE is empty or
// its full path does not fit.
int DeploySwitchesRead(const char* tail, DeploySwitches* switches);

// Makes every missing folder of file's path. Returns 1 when its folder exists
// afterwards.
int DeployFolderFor(const char* file);

// Shows text under caption in an information box, or with console 1 on the
// standard output: the handle this program was given, else the console of
// the program that started it. Returns 1.
int DeployShowText(const char* text, const char* caption, int console);

// ---- The report ---------------------------------------------------------------

// A JSON text growing in the tracked heap; zero-filled is empty. Members and
// array elements are separated and indented by the writer, so a document
// reads one value to a line down to the second level.
struct JsonText {
    char* data;
    int length;     // bytes written, without the terminator
    int capacity;   // bytes allocated
    int depth;      // containers open
    int fresh;      // 1 right after a container opened: no comma before the next element
    int after_key;  // 1 right after a member name: its value follows without a comma
};

int JsonOpen(JsonText* json, char bracket);   // '{' or '['
int JsonClose(JsonText* json, char bracket);  // '}' or ']'
int JsonKey(JsonText* json, const char* name);
// A text in the ANSI code page, escaped: quotes, backslashes and control
// characters, and every character beyond ASCII as \uXXXX (UTF-16), so that
// the document is plain ASCII whatever the code page.
int JsonString(JsonText* json, const char* text);
// Numbers of 32 bits: sizes, codes, counts (64-bit division would bring the
// compiler's helpers into the stub).
int JsonNumber(JsonText* json, int number);
int JsonUnsigned(JsonText* json, uint32_t number);
int JsonBool(JsonText* json, int value);
// milliseconds as seconds with three decimals ("1.250").
int JsonSeconds(JsonText* json, uint32_t milliseconds);
// Releases the text. Returns 1.
int JsonFree(JsonText* json);

// Writes the text and a line end to path through a temporary file beside it,
// renamed over path once complete; the folder is made when missing. Returns
// 1, or 0 with a log line (no temporary file is left behind).
int JsonWriteFile(const JsonText* json, const char* path);
