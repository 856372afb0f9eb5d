// The executor with a real window, under Wine: reaching the end of the script
// destroys the main window (every time a run reaches it), a pause does not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bramble-core.h"
#include "command.h"
#include "keywords.h"
#include "script-test-support.h"
#include "script.h"

namespace {

int destroyed = 0;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        ++destroyed;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

TEST(ScriptWindow, TheEndOfTheScriptDestroysTheWindow) {
    MemoryInit(MEMORY_MAXIMUM, 0);
    CommandsInit();
    WNDCLASSA type = {};
    type.lpfnWndProc = MainProc;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "BrambleScriptTest";
    ASSERT_NE(RegisterClassA(&type), 0);
    HWND window = CreateWindowExA(0, "BrambleScriptTest", "Install", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);

    const std::string text = "\x16" "COMPANY NAME:Acme\r\n\x16" "BREAK:\r\n\x16" "PRODUCT NAME:Widget\r\n";
    Script* script = nullptr;
    ScriptFromText(&script, text.data(), static_cast<int>(text.size()));
    destroyed = 0;
    EXPECT_EQ(ScriptRun(script, nullptr), 1);  // the windowless pass stops at the BREAK
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(ScriptRun(script, window), 1);
    EXPECT_EQ(script->window, window);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ScriptRun(script, window), 1);  // a run after the end sends it again
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(ScriptRun(script, nullptr), 1);
    EXPECT_EQ(destroyed, 2);

    ScriptFree(&script);
    CommandsRemove();
    DestroyWindow(window);
    UnregisterClassA("BrambleScriptTest", GetModuleHandleA(nullptr));
    EXPECT_EQ(MemoryGetStatistics().blocks, 0);
}

}  // namespace
