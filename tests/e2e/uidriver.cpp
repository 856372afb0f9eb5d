// uidriver.exe: drives the windows of other Win32 programs for the end-to-end
// tests. One process serves a whole test: it reads commands line by line from
// standard input (or takes each of its arguments as one command line) and
// answers each one before it reads the next.
//
// Reply: zero or more item lines, each starting with two spaces, then one
// status line: "ok" or "ok VALUE" on success, "err REASON" on failure. A
// failed command leaves the driver running; end of input ends it (exit code 0,
// or 1 in argument mode when any command failed).
//
// Arguments are separated by blanks; "..." quotes one with blanks in it, and
// inside quotes \" \\ \n \r \t \xNN are escapes. Texts in replies are printed
// with the same escapes (no quotes), so a reply value is one line. Numbers are
// decimal or 0x hex; HWND is a window handle as printed ("0x0001002a").
//
//   windows                       all top-level windows of every process:
//                                 "  HWND class=C title=T visible=0|1 rect=L,T,R,B owner=HWND"
//   wait-window [OPTIONS]         waits for a top-level window; ok HWND
//       -title T    exact title     -prefix P   title starts with P
//       -class C    class name (case-insensitive; a message box is "#32770")
//       -owner HWND owned by that window
//       -hidden     also match windows that are not visible
//       -timeout S  seconds to wait (default 10, fractions allowed)
//   wait-gone HWND [-timeout S]   waits until the window is destroyed or hidden
//   controls HWND                 the window's child windows (texts cut at 2047 bytes):
//                                 "  id=N class=C text=T style=0xS enabled=0|1 visible=0|1 rect=L,T,R,B"
//   title HWND                    ok TITLE
//   text HWND ID                  ok TEXT of the control (WM_GETTEXT)
//   rect HWND [ID]                ok L T R B: the window or control in screen pixels
//   client HWND                   ok L T R B: the client area in screen pixels
//   click HWND ID                 posts BM_CLICK to a button (err when missing or disabled)
//   command HWND ID               posts WM_COMMAND (ID, BN_CLICKED) to the window
//   settext HWND ID TEXT          sends WM_SETTEXT to the control
//   type HWND ID TEXT             sends one WM_CHAR per byte to the control (at its caret)
//   key HWND KEY                  posts WM_KEYDOWN/WM_KEYUP to the window's focused control
//                                 (or to HWND when the focus is elsewhere); KEY is Enter,
//                                 Escape, Tab, Space, Back, Delete, Up, Down, Left, Right,
//                                 Home, End, F1..F12, a letter or digit, or a 0x virtual key
//   focus HWND                    ok ID CLASS of the focused control of the window's thread
//   foreground                    ok HWND of the foreground window (0x00000000 when none)
//   close HWND                    posts WM_CLOSE
//   progress HWND ID              ok POS MIN MAX of a progress bar
//   tree HWND ID                  the expanded items of a tree view: "  DEPTH LABEL" (the
//                                 selected one "  DEPTH LABEL *"); the folder browser's tree
//   tree-select HWND ID PATH      expands and selects an item by its labels from the root,
//                                 separated by '|' (compared without letter case and outer
//                                 blanks): tree-select 0x... 14145 "My Computer|(C:)|windows"
//   processes                     every process of the prefix except Wine's own (those in
//                                 C:\windows) and this driver: "  PID NAME"
//   terminate PID                 ends a process with exit code 1
//   sync HWND                     returns once the window's thread has handled its sent messages
//   sleep MS                      waits
//
// Messages to other processes go with a 5-second limit, so a hung program
// gives "err" instead of a hung driver. Clicks and keys are posted, so a click
// that opens a modal box returns at once; wait for the box with wait-window.

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kMaxArgs = 16;
const int kLineSize = 4096;          // longest command line, in bytes
const UINT kSendLimit = 5000;        // ms a target may take to answer a sent message
const DWORD kPollInterval = 50;      // ms between looks while waiting

// One parsed command line. The argument texts live in `storage`.
struct Command {
  char storage[kLineSize];
  const char* args[kMaxArgs];
  int count;
};

// Splits `line` into blank-separated arguments with quotes and escapes.
// Returns 0 with a reason when the line cannot be read.
int ParseCommand(const char* line, Command* cmd, const char** reason) {
  char* out = cmd->storage;
  char* end = cmd->storage + sizeof cmd->storage - 1;
  cmd->count = 0;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == 0) return 1;
    if (cmd->count == kMaxArgs) { *reason = "too many arguments"; return 0; }
    cmd->args[cmd->count++] = out;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))) {
      char c = *p++;
      if (c == '"') { quoted = !quoted; continue; }
      if (c == '\\' && quoted && *p) {
        char e = *p++;
        switch (e) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'x': {
            char hex[3] = {0, 0, 0};
            if (p[0] && p[1]) { hex[0] = p[0]; hex[1] = p[1]; p += 2; }
            c = (char)strtoul(hex, nullptr, 16);
            break;
          }
          default: c = e; break;   // \" and \\ and anything else stand for the character
        }
      }
      if (out == end) { *reason = "line too long"; return 0; }
      *out++ = c;
    }
    if (quoted) { *reason = "unterminated quote"; return 0; }
    if (out == end) { *reason = "line too long"; return 0; }
    *out++ = 0;
  }
}

// Output: every line is flushed at once, since the harness waits for it.
void PutLine(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Appends `text` to `out` (capacity `size`) with control bytes and backslashes escaped.
void AppendEscaped(char* out, size_t size, const char* text) {
  size_t n = strlen(out);
  for (const unsigned char* s = (const unsigned char*)text; *s && n + 5 < size; ++s) {
    switch (*s) {
      case '\\': out[n++] = '\\'; out[n++] = '\\'; break;
      case '\n': out[n++] = '\\'; out[n++] = 'n'; break;
      case '\r': out[n++] = '\\'; out[n++] = 'r'; break;
      case '\t': out[n++] = '\\'; out[n++] = 't'; break;
      default:
        if (*s < 0x20 || *s == 0x7F) n += snprintf(out + n, size - n, "\\x%02X", *s);
        else out[n++] = (char)*s;
    }
  }
  out[n] = 0;
}

int Fail(const char* format, const char* detail = "") {
  char line[kLineSize];
  snprintf(line, sizeof line, "err ");
  snprintf(line + 4, sizeof line - 4, format, detail);
  PutLine(line);
  return 0;
}

// A value of any length (a licence text, say): the escaped form takes at
// most four bytes per byte.
int Ok(const char* value = nullptr) {
  if (!value) {
    PutLine("ok");
    return 1;
  }
  size_t size = strlen(value) * 4 + 8;
  char* line = (char*)malloc(size);
  if (!line) return Fail("out of memory for the reply");
  strcpy(line, "ok ");
  AppendEscaped(line, size, value);
  PutLine(line);
  free(line);
  return 1;
}

bool ParseNumber(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = strtoul(text, &end, 0);
  return end != text && *end == 0;
}

// A handle argument: must name a window that exists.
bool ParseWindow(const char* text, HWND* window) {
  unsigned long value;
  if (!ParseNumber(text, &value)) return false;
  *window = (HWND)(ULONG_PTR)value;
  return IsWindow(*window) != 0;
}

void FormatHandle(HWND window, char* out, size_t size) {
  snprintf(out, size, "0x%08lX", (unsigned long)(ULONG_PTR)window);
}

// The text of a window of any process, through WM_GETTEXT with a time limit
// (GetWindowText does not ask a control of another process for its text).
bool ReadText(HWND window, char* out, size_t size) {
  out[0] = 0;
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, size, (LPARAM)out, SMTO_ABORTIFHUNG, kSendLimit, &length))
    return false;
  out[length < size ? length : size - 1] = 0;
  return true;
}

// Looks up a control by id; writes a failure reply when there is none.
HWND FindControl(HWND window, const char* id_text) {
  unsigned long id;
  if (!ParseNumber(id_text, &id)) { Fail("bad control id '%s'", id_text); return nullptr; }
  HWND control = GetDlgItem(window, (int)id);
  if (!control) Fail("no control with id %s", id_text);
  return control;
}

// ---- waiting for top-level windows ----

struct WindowQuery {
  const char* title;      // exact title, or null
  const char* prefix;     // title prefix, or null
  const char* class_name; // class, or null
  HWND owner;             // owner, or null for any
  bool hidden;            // also match invisible windows
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  WindowQuery* q = (WindowQuery*)param;
  if (!q->hidden && !IsWindowVisible(window)) return TRUE;
  if (q->owner && GetWindow(window, GW_OWNER) != q->owner) return TRUE;
  if (q->class_name) {
    char name[256];
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, q->class_name) != 0) return TRUE;
  }
  if (q->title || q->prefix) {
    char title[1024];
    GetWindowTextA(window, title, sizeof title);   // a top-level caption is readable from any process
    if (q->title && strcmp(title, q->title) != 0) return TRUE;
    if (q->prefix && strncmp(title, q->prefix, strlen(q->prefix)) != 0) return TRUE;
  }
  q->found = window;
  return FALSE;
}

bool ParseSeconds(const char* text, DWORD* ms) {
  char* end = nullptr;
  double seconds = strtod(text, &end);
  if (end == text || *end || seconds < 0) return false;
  *ms = (DWORD)(seconds * 1000.0);
  return true;
}

int DoWaitWindow(const Command& c) {
  WindowQuery q = {};
  DWORD limit = 10000;
  for (int i = 1; i < c.count; ++i) {
    const char* a = c.args[i];
    bool has_value = i + 1 < c.count;
    if (!strcmp(a, "-hidden")) { q.hidden = true; continue; }
    if (!has_value) return Fail("option %s needs a value", a);
    const char* v = c.args[++i];
    if (!strcmp(a, "-title")) q.title = v;
    else if (!strcmp(a, "-prefix")) q.prefix = v;
    else if (!strcmp(a, "-class")) q.class_name = v;
    else if (!strcmp(a, "-owner")) { if (!ParseWindow(v, &q.owner)) return Fail("no window %s", v); }
    else if (!strcmp(a, "-timeout")) { if (!ParseSeconds(v, &limit)) return Fail("bad timeout '%s'", v); }
    else return Fail("unknown option %s", a);
  }
  DWORD start = GetTickCount();
  for (;;) {
    q.found = nullptr;
    EnumWindows(MatchWindow, (LPARAM)&q);
    if (q.found) {
      char handle[32];
      FormatHandle(q.found, handle, sizeof handle);
      return Ok(handle);
    }
    if (GetTickCount() - start >= limit) {
      char what[kLineSize];
      snprintf(what, sizeof what, "no%s window%s%s%s%s%s%s%s after %.1f s", q.hidden ? "" : " visible",
               q.class_name ? " of class " : "", q.class_name ? q.class_name : "",
               q.title ? " titled " : "", q.title ? q.title : "",
               q.prefix ? " with a title starting " : "", q.prefix ? q.prefix : "",
               q.owner ? " owned by the given window" : "", limit / 1000.0);
      return Fail("%s", what);
    }
    Sleep(kPollInterval);
  }
}

int DoWaitGone(const Command& c) {
  if (c.count != 2 && c.count != 4) return Fail("usage: wait-gone HWND [-timeout S]");
  DWORD limit = 10000;
  if (c.count == 4 && (strcmp(c.args[2], "-timeout") || !ParseSeconds(c.args[3], &limit)))
    return Fail("usage: wait-gone HWND [-timeout S]");
  unsigned long value;
  if (!ParseNumber(c.args[1], &value)) return Fail("bad handle '%s'", c.args[1]);
  HWND window = (HWND)(ULONG_PTR)value;
  DWORD start = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start >= limit) return Fail("timeout: window %s is still there", c.args[1]);
    Sleep(kPollInterval);
  }
  return Ok();
}

// ---- listings ----

void DescribeRect(HWND window, char* out, size_t size) {
  RECT r = {};
  GetWindowRect(window, &r);
  snprintf(out, size, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
}

BOOL CALLBACK ListTopLevel(HWND window, LPARAM) {
  char line[kLineSize * 2], handle[32], owner[32], name[256], title[1024], rect[64];
  FormatHandle(window, handle, sizeof handle);
  FormatHandle(GetWindow(window, GW_OWNER), owner, sizeof owner);
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, title, sizeof title);
  DescribeRect(window, rect, sizeof rect);
  snprintf(line, sizeof line, "  %s class=", handle);
  AppendEscaped(line, sizeof line, name);
  strcat(line, " title=");
  AppendEscaped(line, sizeof line, title);
  size_t n = strlen(line);
  snprintf(line + n, sizeof line - n, " visible=%d rect=%s owner=%s", IsWindowVisible(window) ? 1 : 0, rect, owner);
  PutLine(line);
  return TRUE;
}

int DoWindows(const Command& c) {
  if (c.count != 1) return Fail("usage: windows");
  EnumWindows(ListTopLevel, 0);
  return Ok();
}

BOOL CALLBACK ListChild(HWND window, LPARAM parent) {
  if (GetParent(window) != (HWND)parent) return TRUE;   // direct children only
  char line[kLineSize * 2], name[256], text[2048], rect[64];
  GetClassNameA(window, name, sizeof name);
  ReadText(window, text, sizeof text);
  DescribeRect(window, rect, sizeof rect);
  LONG style = GetWindowLongA(window, GWL_STYLE);
  snprintf(line, sizeof line, "  id=%d class=", GetDlgCtrlID(window));
  AppendEscaped(line, sizeof line, name);
  strcat(line, " text=");
  AppendEscaped(line, sizeof line, text);
  size_t n = strlen(line);
  snprintf(line + n, sizeof line - n, " style=0x%08lX enabled=%d visible=%d rect=%s", (unsigned long)style,
           IsWindowEnabled(window) ? 1 : 0, IsWindowVisible(window) ? 1 : 0, rect);
  PutLine(line);
  return TRUE;
}

int DoControls(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: controls HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  EnumChildWindows(window, ListChild, (LPARAM)window);
  return Ok();
}

// ---- reading ----

int DoTitle(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: title HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  char title[1024];
  if (!ReadText(window, title, sizeof title)) return Fail("window %s does not answer", c.args[1]);
  return Ok(title);
}

int DoText(const Command& c) {
  HWND window;
  if (c.count != 3) return Fail("usage: text HWND ID");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  HWND control = FindControl(window, c.args[2]);
  if (!control) return 0;
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendLimit, &length))
    return Fail("control %s does not answer", c.args[2]);
  size_t size = length + 16;   // WM_GETTEXTLENGTH may count short; the text is cut at the buffer
  char* text = (char*)malloc(size);
  if (!text) return Fail("out of memory for the text of control %s", c.args[2]);
  int done = ReadText(control, text, size) ? Ok(text) : Fail("control %s does not answer", c.args[2]);
  free(text);
  return done;
}

int ReplyRect(const RECT& r) {
  char value[64];
  snprintf(value, sizeof value, "%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
  return Ok(value);
}

int DoRect(const Command& c) {
  HWND window;
  if (c.count != 2 && c.count != 3) return Fail("usage: rect HWND [ID]");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  if (c.count == 3 && !(window = FindControl(window, c.args[2]))) return 0;
  RECT r;
  if (!GetWindowRect(window, &r)) return Fail("no rectangle for %s", c.args[1]);
  return ReplyRect(r);
}

int DoClient(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: client HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  RECT r;
  if (!GetClientRect(window, &r)) return Fail("no client area for %s", c.args[1]);
  MapWindowPoints(window, HWND_DESKTOP, (POINT*)&r, 2);
  return ReplyRect(r);
}

int DoProgress(const Command& c) {
  HWND window;
  if (c.count != 3) return Fail("usage: progress HWND ID");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  HWND bar = FindControl(window, c.args[2]);
  if (!bar) return 0;
  DWORD_PTR pos = 0, low = 0, high = 0;
  // PBM_GETRANGE with a null PBRANGE returns one limit, so no pointer crosses processes.
  if (!SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kSendLimit, &pos) ||
      !SendMessageTimeoutA(bar, PBM_GETRANGE, TRUE, 0, SMTO_ABORTIFHUNG, kSendLimit, &low) ||
      !SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kSendLimit, &high))
    return Fail("progress bar %s does not answer", c.args[2]);
  char value[64];
  snprintf(value, sizeof value, "%d %d %d", (int)pos, (int)low, (int)high);
  return Ok(value);
}

int DoFocus(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: focus HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return Fail("no thread information");
  if (!info.hwndFocus) return Ok("0 none");
  char value[300], name[256];
  GetClassNameA(info.hwndFocus, name, sizeof name);
  snprintf(value, sizeof value, "%d %s", GetDlgCtrlID(info.hwndFocus), name);
  return Ok(value);
}

int DoForeground(const Command& c) {
  if (c.count != 1) return Fail("usage: foreground");
  char handle[32];
  FormatHandle(GetForegroundWindow(), handle, sizeof handle);
  return Ok(handle);
}

// ---- acting ----

int DoClick(const Command& c) {
  HWND window;
  if (c.count != 3) return Fail("usage: click HWND ID");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  HWND button = FindControl(window, c.args[2]);
  if (!button) return 0;
  if (!IsWindowEnabled(button)) return Fail("control %s is disabled", c.args[2]);
  if (!IsWindowVisible(button)) return Fail("control %s is hidden", c.args[2]);
  if (!PostMessageA(button, BM_CLICK, 0, 0)) return Fail("cannot post to control %s", c.args[2]);
  return Ok();
}

int DoCommand(const Command& c) {
  HWND window;
  unsigned long id;
  if (c.count != 3) return Fail("usage: command HWND ID");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  if (!ParseNumber(c.args[2], &id)) return Fail("bad command id '%s'", c.args[2]);
  HWND control = GetDlgItem(window, (int)id);
  if (!PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control))
    return Fail("cannot post to window %s", c.args[1]);
  return Ok();
}

int DoSetText(const Command& c) {
  HWND window;
  if (c.count != 4) return Fail("usage: settext HWND ID TEXT");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  HWND control = FindControl(window, c.args[2]);
  if (!control) return 0;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)c.args[3], SMTO_ABORTIFHUNG, kSendLimit, &result))
    return Fail("control %s does not answer", c.args[2]);
  if (!result) return Fail("control %s refused the text", c.args[2]);
  return Ok();
}

int DoType(const Command& c) {
  HWND window;
  if (c.count != 4) return Fail("usage: type HWND ID TEXT");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  HWND control = FindControl(window, c.args[2]);
  if (!control) return 0;
  // Sent, not posted: the characters arrive in order and before any later
  // command's message (a thread handles sent messages ahead of posted ones).
  for (const unsigned char* s = (const unsigned char*)c.args[3]; *s; ++s) {
    DWORD_PTR result;
    if (!SendMessageTimeoutA(control, WM_CHAR, *s, 1, SMTO_ABORTIFHUNG, kSendLimit, &result))
      return Fail("control %s does not answer", c.args[2]);
  }
  return Ok();
}

struct KeyName {
  const char* name;
  UINT key;
};

const KeyName kKeys[] = {
    {"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},   {"Space", VK_SPACE},
    {"Back", VK_BACK},    {"Delete", VK_DELETE}, {"Up", VK_UP},     {"Down", VK_DOWN},
    {"Left", VK_LEFT},    {"Right", VK_RIGHT},   {"Home", VK_HOME}, {"End", VK_END},
};

bool ParseKey(const char* name, UINT* key) {
  for (const KeyName& k : kKeys)
    if (!lstrcmpiA(name, k.name)) { *key = k.key; return true; }
  if ((name[0] == 'F' || name[0] == 'f') && name[1]) {
    unsigned long n;
    if (ParseNumber(name + 1, &n) && n >= 1 && n <= 12) { *key = VK_F1 + (UINT)n - 1; return true; }
  }
  if (name[0] && !name[1] && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    *key = (UINT)name[0];
    return true;
  }
  if (name[0] && !name[1] && name[0] >= 'a' && name[0] <= 'z') { *key = (UINT)(name[0] - 'a' + 'A'); return true; }
  unsigned long value;
  if (!strncmp(name, "0x", 2) && ParseNumber(name, &value) && value < 256) { *key = (UINT)value; return true; }
  return false;
}

int DoKey(const Command& c) {
  HWND window;
  UINT key;
  if (c.count != 3) return Fail("usage: key HWND KEY");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  if (!ParseKey(c.args[2], &key)) return Fail("unknown key '%s'", c.args[2]);
  // A dialog's modal loop hands keys to IsDialogMessage, which looks at the
  // window the key was sent to: the focused control, as for a real key press.
  HWND target = window;
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus &&
      (info.hwndFocus == window || IsChild(window, info.hwndFocus)))
    target = info.hwndFocus;
  LPARAM scan = (LPARAM)MapVirtualKeyA(key, MAPVK_VK_TO_VSC) << 16;
  if (!PostMessageA(target, WM_KEYDOWN, key, scan | 1)) return Fail("cannot post to window %s", c.args[1]);
  // The key press alone may end the dialog (Enter, Escape) before the
  // release is posted: a window that is gone by then took the key.
  if (!PostMessageA(target, WM_KEYUP, key, scan | 1 | (1UL << 30) | (1UL << 31)) && IsWindow(target))
    return Fail("cannot post to window %s", c.args[1]);
  return Ok();
}

int DoClose(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: close HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  if (!PostMessageA(window, WM_CLOSE, 0, 0)) return Fail("cannot post to window %s", c.args[1]);
  return Ok();
}

int DoSync(const Command& c) {
  HWND window;
  if (c.count != 2) return Fail("usage: sync HWND");
  if (!ParseWindow(c.args[1], &window)) return Fail("no window %s", c.args[1]);
  DWORD_PTR result;
  if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendLimit, &result))
    return Fail("window %s does not answer", c.args[1]);
  return Ok();
}

// ---- tree views ----

// Memory in another process, for the tree-view messages whose parameter is a
// pointer (the target reads and writes its own address space).
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool ok() const { return address_ != nullptr; }
  char* address() const { return (char*)address_; }
  bool Write(size_t offset, const void* data, size_t size) {
    return offset + size <= size_ && WriteProcessMemory(process_, address() + offset, data, size, nullptr);
  }
  bool Read(size_t offset, void* data, size_t size) {
    return offset + size <= size_ && ReadProcessMemory(process_, address() + offset, data, size, nullptr);
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_;
};

const size_t kLabelSize = 512;   // bytes of an item label read back

HTREEITEM TreeNext(HWND tree, UINT relation, HTREEITEM item) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(tree, TVM_GETNEXTITEM, relation, (LPARAM)item, SMTO_ABORTIFHUNG, kSendLimit, &result))
    return nullptr;
  return (HTREEITEM)result;
}

// The label of an item, through a TVITEMA placed in the tree's process.
bool TreeLabel(HWND tree, RemoteBuffer& remote, HTREEITEM item, char* label) {
  TVITEMA tv = {};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = remote.address() + sizeof tv;
  tv.cchTextMax = kLabelSize;
  DWORD_PTR result = 0;
  label[0] = 0;
  if (!remote.Write(0, &tv, sizeof tv) ||
      !SendMessageTimeoutA(tree, TVM_GETITEMA, 0, (LPARAM)remote.address(), SMTO_ABORTIFHUNG, kSendLimit, &result) ||
      !result || !remote.Read(sizeof tv, label, kLabelSize))
    return false;
  label[kLabelSize - 1] = 0;
  return true;
}

bool TreeExpanded(HWND tree, HTREEITEM item) {
  DWORD_PTR state = 0;
  SendMessageTimeoutA(tree, TVM_GETITEMSTATE, (WPARAM)item, TVIS_EXPANDED, SMTO_ABORTIFHUNG, kSendLimit, &state);
  return (state & TVIS_EXPANDED) != 0;
}

void ListTree(HWND tree, RemoteBuffer& remote, HTREEITEM item, int depth, HTREEITEM selected) {
  for (; item; item = TreeNext(tree, TVGN_NEXT, item)) {
    char label[kLabelSize], line[kLabelSize * 2 + 32];
    TreeLabel(tree, remote, item, label);
    snprintf(line, sizeof line, "  %d ", depth);
    AppendEscaped(line, sizeof line, label);
    if (item == selected) strcat(line, " *");
    PutLine(line);
    if (TreeExpanded(tree, item)) ListTree(tree, remote, TreeNext(tree, TVGN_CHILD, item), depth + 1, selected);
  }
}

HWND FindTree(const Command& c, int count, const char* usage) {
  HWND window;
  if (c.count != count) { Fail("usage: %s", usage); return nullptr; }
  if (!ParseWindow(c.args[1], &window)) { Fail("no window %s", c.args[1]); return nullptr; }
  return FindControl(window, c.args[2]);
}

int DoTree(const Command& c) {
  HWND tree = FindTree(c, 3, "tree HWND ID");
  if (!tree) return 0;
  RemoteBuffer remote(tree, sizeof(TVITEMA) + kLabelSize);
  if (!remote.ok()) return Fail("cannot reach the memory of the tree's process");
  ListTree(tree, remote, TreeNext(tree, TVGN_ROOT, nullptr), 0, TreeNext(tree, TVGN_CARET, nullptr));
  return Ok();
}

// Labels compare without letter case and without the blanks around them
// (the folder browser shows a drive without a volume name as " (C:)").
bool SameLabel(const char* label, const char* wanted) {
  while (*label == ' ') ++label;
  while (*wanted == ' ') ++wanted;
  size_t a = strlen(label), b = strlen(wanted);
  while (a && label[a - 1] == ' ') --a;
  while (b && wanted[b - 1] == ' ') --b;
  return a == b && !_strnicmp(label, wanted, a);
}

int DoTreeSelect(const Command& c) {
  HWND tree = FindTree(c, 4, "tree-select HWND ID PATH");
  if (!tree) return 0;
  RemoteBuffer remote(tree, sizeof(TVITEMA) + kLabelSize);
  if (!remote.ok()) return Fail("cannot reach the memory of the tree's process");
  char path[kLineSize];
  lstrcpynA(path, c.args[3], sizeof path);
  HTREEITEM parent = nullptr, item = TreeNext(tree, TVGN_ROOT, nullptr);
  for (char* part = path; part;) {
    char* next = strchr(part, '|');
    if (next) *next++ = 0;
    if (parent) {
      // Expanding makes the owner fill in the children (the folder browser does it then).
      DWORD_PTR result;
      SendMessageTimeoutA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)parent, SMTO_ABORTIFHUNG, kSendLimit, &result);
      item = TreeNext(tree, TVGN_CHILD, parent);
    }
    char label[kLabelSize];
    while (item && !(TreeLabel(tree, remote, item, label) && SameLabel(label, part)))
      item = TreeNext(tree, TVGN_NEXT, item);
    if (!item) return Fail("no tree item '%s'", part);
    parent = item;
    part = next;
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item, SMTO_ABORTIFHUNG, kSendLimit, &result) ||
      !result)
    return Fail("the tree did not select '%s'", c.args[3]);
  SendMessageTimeoutA(tree, TVM_ENSUREVISIBLE, 0, (LPARAM)item, SMTO_ABORTIFHUNG, kSendLimit, &result);
  return Ok();
}

// ---- processes ----

// True for Wine's own programs (services, desktop, device drivers...), which
// start and stop on their own and are nobody's test subject.
bool IsSystemProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return true;   // gone already, or not ours to look at
  char path[MAX_PATH];
  DWORD size = sizeof path;
  bool system = !QueryFullProcessImageNameA(process, 0, path, &size);
  CloseHandle(process);
  if (system) return true;
  char windows[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  return length && !_strnicmp(path, windows, length) && (path[length] == '\\' || path[length] == 0);
}

int DoProcesses(const Command& c) {
  if (c.count != 1) return Fail("usage: processes");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return Fail("no process snapshot");
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || IsSystemProcess(entry.th32ProcessID)) continue;
    char line[MAX_PATH + 32];
    snprintf(line, sizeof line, "  0x%lX ", (unsigned long)entry.th32ProcessID);
    AppendEscaped(line, sizeof line, entry.szExeFile);
    PutLine(line);
  }
  CloseHandle(snapshot);
  return Ok();
}

int DoTerminate(const Command& c) {
  unsigned long pid;
  if (c.count != 2 || !ParseNumber(c.args[1], &pid)) return Fail("usage: terminate PID");
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return Fail("no process %s", c.args[1]);
  BOOL ended = TerminateProcess(process, 1) && WaitForSingleObject(process, kSendLimit) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended ? Ok() : Fail("process %s did not end", c.args[1]);
}

int DoSleep(const Command& c) {
  unsigned long ms;
  if (c.count != 2 || !ParseNumber(c.args[1], &ms)) return Fail("usage: sleep MS");
  Sleep(ms);
  return Ok();
}

struct Verb {
  const char* name;
  int (*run)(const Command&);
};

const Verb kVerbs[] = {
    {"windows", DoWindows}, {"wait-window", DoWaitWindow}, {"wait-gone", DoWaitGone},
    {"controls", DoControls}, {"title", DoTitle},        {"text", DoText},
    {"rect", DoRect},       {"client", DoClient},         {"click", DoClick},
    {"command", DoCommand}, {"settext", DoSetText},       {"type", DoType},
    {"key", DoKey},         {"focus", DoFocus},           {"foreground", DoForeground},
    {"close", DoClose},     {"progress", DoProgress},     {"sync", DoSync},
    {"tree", DoTree},       {"tree-select", DoTreeSelect},
    {"processes", DoProcesses}, {"terminate", DoTerminate}, {"sleep", DoSleep},
};

// Runs one command line; returns 1 when it succeeded. Blank lines and lines
// starting with '#' are skipped without a reply.
int RunLine(const char* line) {
  static Command cmd;
  const char* reason = "";
  if (!ParseCommand(line, &cmd, &reason)) return Fail("%s", reason);
  if (cmd.count == 0 || cmd.args[0][0] == '#') return 1;
  for (const Verb& v : kVerbs)
    if (!strcmp(cmd.args[0], v.name)) return v.run(cmd);
  return Fail("unknown command '%s'", cmd.args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  // Binary mode: replies end in "\n" alone, whatever reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  if (argc > 1) {
    int failed = 0;
    for (int i = 1; i < argc; ++i)
      if (!RunLine(argv[i])) failed = 1;
    return failed;
  }
  static char line[kLineSize];
  while (fgets(line, sizeof line, stdin)) {
    if (!strchr(line, '\n') && !feof(stdin)) {
      // The rest of an overlong line is skipped, not run as a command of its own.
      int c;
      while ((c = getchar()) != EOF && c != '\n') {}
      char limit[16];
      snprintf(limit, sizeof limit, "%d", kLineSize - 1);
      Fail("line too long (%s bytes at most)", limit);
      continue;
    }
    RunLine(line);
  }
  return 0;
}
