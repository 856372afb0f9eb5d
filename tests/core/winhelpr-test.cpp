// Tests of the registry and window helpers, run under Wine: the registry of
// the build's own prefix (keys below HKEY_CURRENT_USER\Software\BrambleTest,
// removed again), real windows and controls on the virtual display, and the
// system folders.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bramble-core.h"
#include "test-support.h"
#include "winhelpr.h"

namespace {

constexpr const char* kTestKey = "Software\\BrambleTest";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { RemoveTestKey(); }
    void TearDown() override { RemoveTestKey(); }
    static void RemoveTestKey() { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey); }

    // Creates (or opens) a key below the test key.
    static RegistryKey Create(const std::string& below, int root = ROOT_CURRENT_USER) {
        RegistryKey key;
        EXPECT_EQ(RegistryCreate(key.Out(), root, (std::string(kTestKey) + "\\" + below).c_str()), 1);
        return key;
    }
    static void SetRaw(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
};

TEST_F(RegistryTest, AStringReadsBackAndNamesMatchWithLetterCase) {
    RegistryKey key = Create("Widget");
    ASSERT_TRUE(key);
    EXPECT_EQ(RegistrySetString(key.Get(), "Version", "1.26"), 1);
    EXPECT_EQ(RegistrySetString(key.Get(), "Install Path", "C:\\Program Files\\Acme Widget\\"), 1);

    char text[REGISTRY_VALUE_SIZE];
    EXPECT_EQ(RegistryFindValue(key.Get(), "Install Path", text), 1);
    EXPECT_STREQ(text, "C:\\Program Files\\Acme Widget\\");
    EXPECT_EQ(RegistryFindValue(key.Get(), "install path", text), 0);
    EXPECT_EQ(RegistryFindValue(key.Get(), "Missing", text), 0);

    // The terminator is stored with the text.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key.Get(), "Version", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, DWORD(5));
}

TEST_F(RegistryTest, MissingKeysFailWithOneLogLine) {
    LogCapture log;
    EXPECT_EQ(RegistryExists(ROOT_CURRENT_USER, "Software\\BrambleTest\\Missing"), 0);
    EXPECT_EQ(log.Text(), "Registry Open failed on 'Software\\BrambleTest\\Missing'(0x00000002)\n");

    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegistryOpen(&key, ROOT_CURRENT_USER, "Software\\BrambleTest\\Missing"), 0);
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, RootCodes) {
    const std::pair<int, HKEY> kCases[] = {
        {0, HKEY_CURRENT_USER},         {1, HKEY_CURRENT_USER},     {2, HKEY_DYN_DATA},
        {3, HKEY_PERFORMANCE_DATA},     {4, HKEY_LOCAL_MACHINE},    {5, HKEY_CLASSES_ROOT},
        {6, HKEY_CURRENT_CONFIG},       {7, HKEY_CURRENT_USER},     {-1, HKEY_CURRENT_USER},
    };
    for (const auto& [code, root] : kCases) EXPECT_EQ(RegistryRoot(code), root) << code;

    // Codes 0 and 7 really address the current user's keys.
    RegistryKey written = Create("Roots", 0);
    EXPECT_EQ(RegistrySetString(written.Get(), "Seen", "yes"), 1);
    EXPECT_EQ(RegistryExists(7, "Software\\BrambleTest\\Roots"), 1);
    RegistryKey read;
    ASSERT_EQ(RegistryOpen(read.Out(), ROOT_CURRENT_USER, "Software\\BrambleTest\\Roots"), 1);
    char text[REGISTRY_VALUE_SIZE];
    EXPECT_EQ(RegistryFindValue(read.Get(), "Seen", text), 1);
    EXPECT_STREQ(text, "yes");
}

TEST_F(RegistryTest, EnumeratedTypesUseTheLibraryCodes) {
    RegistryKey key = Create("Types");
    const DWORD number = 0x12345678;
    const char multi[] = "a\0b\0";
    const unsigned char bytes[] = {1, 2, 3};
    SetRaw(key.Get(), "string", REG_SZ, "text", 5);
    SetRaw(key.Get(), "dword", REG_DWORD, &number, 4);
    SetRaw(key.Get(), "big", REG_DWORD_BIG_ENDIAN, &number, 4);
    SetRaw(key.Get(), "multi", REG_MULTI_SZ, multi, sizeof multi);
    SetRaw(key.Get(), "binary", REG_BINARY, bytes, 3);
    struct Expected {
        const char* name;
        int type;
        int length;
    };
    const Expected kValues[] = {
        {"string", VALUE_STRING, 5}, {"dword", VALUE_DWORD, 4},   {"big", VALUE_DWORD_BIG_ENDIAN, 4},
        {"multi", VALUE_BINARY, 5},  {"binary", VALUE_BINARY, 3},
    };

    LogCapture log;
    int seen = 0;
    for (int index = 0;; ++index) {
        char name[REGISTRY_VALUE_SIZE];
        char data[REGISTRY_VALUE_SIZE];
        int length = -1, type = -1;
        if (!RegistryEnumValue(key.Get(), index, name, sizeof name, data, sizeof data, &length, &type)) break;
        for (const Expected& e : kValues) {
            if (std::strcmp(e.name, name) != 0) continue;
            SCOPED_TRACE(name);
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(length, e.length);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(log.Text(), "Unsupported type 0x00000007 (7)\n");  // REG_MULTI_SZ

    // Buffers too small for the name or the data fail the read.
    char name[4], data[2];
    int length = 0, type = 0;
    int too_small = 0;
    for (int index = 0; index < 5; ++index)
        too_small += RegistryEnumValue(key.Get(), index, name, sizeof name, data, sizeof data, &length, &type);
    EXPECT_EQ(too_small, 0);
}

TEST_F(RegistryTest, FoundDataIsCutToTheText) {
    RegistryKey key = Create("Long");
    const std::string unterminated(REGISTRY_VALUE_SIZE, 'x');
    SetRaw(key.Get(), "raw", REG_BINARY, unterminated.data(), REGISTRY_VALUE_SIZE);
    char text[REGISTRY_VALUE_SIZE + 1];
    text[REGISTRY_VALUE_SIZE] = '#';
    EXPECT_EQ(RegistryFindValue(key.Get(), "raw", text), 1);
    EXPECT_EQ(std::string(text), unterminated.substr(0, REGISTRY_VALUE_SIZE - 1));
    EXPECT_EQ(text[REGISTRY_VALUE_SIZE], '#');

    // A value whose data does not fit ends the search before later values
    // (first in creation order and in name order alike).
    RegistryKey longer = Create("Longer");
    const std::string big(200, 'y');
    SetRaw(longer.Get(), "a big one", REG_SZ, big.c_str(), static_cast<DWORD>(big.size() + 1));
    EXPECT_EQ(RegistrySetString(longer.Get(), "z after", "z"), 1);
    EXPECT_EQ(RegistryFindValue(longer.Get(), "z after", text), 0);
}

// ---- Windows ----------------------------------------------------------------

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_USER && message < WM_USER + 100) {
        auto* count = reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (count) ++*count;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

const char* TestClass() {
    static const char* name = [] {
        WNDCLASSA type = {};
        type.lpfnWndProc = CountingProc;
        type.hInstance = GetModuleHandleA(nullptr);
        type.lpszClassName = "BrambleHelperTest";
        RegisterClassA(&type);
        return "BrambleHelperTest";
    }();
    return name;
}

// A popup window that is destroyed with the test.
class Window {
public:
    Window(int x, int y, int width, int height, DWORD style = WS_POPUP, HWND parent = nullptr)
        : window_(CreateWindowExA(0, TestClass(), "test", style, x, y, width, height, parent, nullptr,
                                  GetModuleHandleA(nullptr), nullptr)) {}
    ~Window() { if (window_) DestroyWindow(window_); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND Get() const { return window_; }
    RECT Rect() const { RECT r = {}; GetWindowRect(window_, &r); return r; }

private:
    HWND window_;
};

TEST(WindowCentre, CentresOverTheParentRoundingTowardZero) {
    Window parent(100, 50, 401, 301);
    ASSERT_NE(parent.Get(), nullptr);
    struct Case {
        int width, height;
        int x, y;  // expected top-left corner
    };
    const Case kCases[] = {
        {300, 200, 150, 100},
        {301, 201, 150, 100},
        {500, 400, 51, 1},    // larger than the parent: the odd pixel goes right
        {401, 301, 100, 50},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Window window(0, 0, c.width, c.height);
        EXPECT_EQ(WindowCentre(window.Get(), parent.Get()), 1);
        RECT r = window.Rect();
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.width);  // not resized
    }

    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    Window window(7, 7, 300, 200);
    EXPECT_EQ(WindowCentre(window.Get(), nullptr), 1);
    EXPECT_EQ(window.Rect().left, desktop.left + (desktop.right - desktop.left - 300) / 2);
    EXPECT_EQ(window.Rect().top, desktop.top + (desktop.bottom - desktop.top - 200) / 2);
}

TEST(PumpMessages, DispatchesButLeavesCloseAndQuitQueued) {
    Window window(0, 0, 50, 50);
    int count = 0;
    SetWindowLongPtrA(window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&count));
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {}

    PostMessageA(window.Get(), WM_USER + 1, 0, 0);
    PostMessageA(window.Get(), WM_USER + 2, 0, 0);
    PostQuitMessage(5);
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, WPARAM(5));

    count = 0;
    PostMessageA(window.Get(), WM_USER + 3, 0, 0);
    PostMessageA(window.Get(), WM_CLOSE, 0, 0);
    PostMessageA(window.Get(), WM_USER + 4, 0, 0);
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_CLOSE));
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {}
}

TEST(ProgressBar, PositionsAreTenthsOfAPercentWithinTheRange) {
    WinHelperInit();
    Window dialog(0, 0, 300, 100);
    constexpr int kBar = 100;
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, dialog.Get(),
                               reinterpret_cast<HMENU>(kBar), GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(bar, nullptr) << "the common controls are not registered";
    SendMessageA(bar, PBM_SETPOS, 55, 0);
    EXPECT_EQ(ProgressBarInit(dialog.Get(), kBar), 1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), PROGRESS_RANGE);

    const std::pair<double, int> kCases[] = {
        {0.05, 0}, {37.46, 374}, {100.0, 1000}, {150.0, 1000}, {-3.0, 0}, {99.99, 999}, {NAN, 0}, {1e300, 1000},
    };
    for (const auto& [percent, position] : kCases) {
        EXPECT_EQ(ProgressBarSet(dialog.Get(), kBar, percent), 1);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), position) << percent;
    }
}

TEST(DialogItems, SetTextLimitsAndSelectsIt) {
    Window dialog(0, 0, 300, 100);
    constexpr int kEdit = 200;
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, dialog.Get(),
                                reinterpret_cast<HMENU>(kEdit), GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(DialogItemSetText(dialog.Get(), kEdit, "C:\\Acme\\", 143), 1);
    char text[160] = {};
    EXPECT_EQ(DialogItemGetText(dialog.Get(), kEdit, text, sizeof text), 1);
    EXPECT_STREQ(text, "C:\\Acme\\");
    EXPECT_EQ(DialogItemSend(dialog.Get(), kEdit, EM_GETLIMITTEXT, 0, 0), 143);
    DWORD start = 99, end = 99;
    DialogItemSend(dialog.Get(), kEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, DWORD(0));
    EXPECT_EQ(end, DWORD(8));
}

// ---- Folders ----------------------------------------------------------------

TEST(Folders, PathsEndInOneBackslash) {
    struct Case {
        const char* path;
        const char* finished;
    };
    const Case kCases[] = {
        {"C:\\Games", "C:\\Games\\"}, {"C:\\", "C:\\"},     {"C:/TEMP", "C:\\TEMP\\"},
        {"C:/TEMP/", "C:\\TEMP\\"},   {"", ""},             {"a/b\\c/", "a\\b\\c\\"},
    };
    for (const Case& c : kCases) {
        char path[32];
        std::strcpy(path, c.path);
        EXPECT_EQ(PathFinishDirectory(path), 1);
        EXPECT_STREQ(path, c.finished) << c.path;
    }
}

TEST(Folders, TempWithForwardSlashesComesBackWithBackslashes) {
    char saved[MAX_PATH] = {};
    DWORD had = GetEnvironmentVariableA("TMP", saved, sizeof saved);
    SetEnvironmentVariableA("TMP", "C:/BrambleTemp/sub");
    char temp[320];
    EXPECT_EQ(DirTemp(temp, sizeof temp), 1);
    SetEnvironmentVariableA("TMP", had ? saved : nullptr);
    EXPECT_STREQ(temp, "C:\\BrambleTemp\\sub\\");
}

TEST(Folders, SystemFoldersAreFullDirectories) {
    int (*const kFolders[])(char*, int) = {DirCurrent, DirTemp, DirWindows, DirSystem, DirProgram};
    for (auto folder : kFolders) {
        char path[320];
        std::memset(path, '#', sizeof path);
        EXPECT_EQ(folder(path, sizeof path), 1);
        std::string text = path;
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text[1], ':') << text;
        EXPECT_EQ(text.back(), '\\') << text;
        EXPECT_NE(text.substr(text.size() - 2), "\\\\") << text;
        EXPECT_EQ(text.find('/'), std::string::npos) << text;
    }
    // Too small a buffer gives nothing rather than a cut path.
    char tiny[4] = "###";
    EXPECT_EQ(DirWindows(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");

    char program[320], module[320];
    DirProgram(program, sizeof program);
    GetModuleFileNameA(nullptr, module, sizeof module);
    PathSlashes(module);
    *(std::strrchr(module, '\\') + 1) = '\0';
    EXPECT_STREQ(program, module);
}

}  // namespace

// ---- Folder browser ---------------------------------------------------------

// Plays the user of the browser: once it is up, selects a folder (or none)
// and presses OK or Cancel. A thread timer reaches it through the browser's
// own modal loop.
struct BrowseUser {
    const char* select;  // folder to select, or null
    int button;          // IDOK or IDCANCEL
    HWND browser;        // the browser window found
    RECT rect;           // where it was when the timer found it
};
BrowseUser browse_user;

BOOL CALLBACK FindBrowser(HWND window, LPARAM) {
    char type[16] = {};
    GetClassNameA(window, type, sizeof type);
    if (IsWindowVisible(window) && std::strcmp(type, "#32770") == 0) {
        browse_user.browser = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK PlayUser(HWND, UINT, UINT_PTR timer, DWORD) {
    browse_user.browser = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBrowser, 0);
    if (!browse_user.browser) return;  // not up yet
    KillTimer(nullptr, timer);
    GetWindowRect(browse_user.browser, &browse_user.rect);
    if (browse_user.select)
        SendMessageA(browse_user.browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(browse_user.select));
    PostMessageA(browse_user.browser, WM_COMMAND, MAKEWPARAM(browse_user.button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(browse_user.browser, browse_user.button)));
}

TEST(BrowseForFolder, ChosenFoldersEndInABackslash) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Window owner(200, 150, 600, 500, WS_POPUP | WS_VISIBLE);
    char windows[MAX_PATH];
    DirWindows(windows, sizeof windows);
    const std::string system32 = std::string(windows) + "system32";
    struct Case {
        const char* start;   // the path passed in
        const char* select;  // what the user picks
        int button;
        int result;
        std::string path;    // the path afterwards
    };
    const Case kCases[] = {
        {windows, system32.c_str(), IDOK, 1, system32 + "\\"},
        {"", "C:\\", IDOK, 1, "C:\\"},
        {windows, nullptr, IDCANCEL, 0, windows},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.start) + " -> " + (c.select ? c.select : "cancel"));
        char path[BROWSE_PATH_SIZE];
        std::strcpy(path, c.start);
        browse_user = {c.select, c.button, nullptr, {}};
        UINT_PTR timer = SetTimer(nullptr, 0, 100, PlayUser);
        ASSERT_NE(timer, 0u);
        EXPECT_EQ(BrowseForFolder(owner.Get(), "Choose the destination folder", path), c.result);
        KillTimer(nullptr, timer);
        EXPECT_STREQ(path, c.path.c_str());
        ASSERT_NE(browse_user.browser, nullptr);
        // Centred over the owner when it came up.
        RECT o = owner.Rect(), b = browse_user.rect;
        EXPECT_EQ(b.left, o.left + ((o.right - o.left) - (b.right - b.left)) / 2);
        EXPECT_EQ(b.top, o.top + ((o.bottom - o.top) - (b.bottom - b.top)) / 2);
    }
    CoUninitialize();
}
