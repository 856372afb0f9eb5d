#!/usr/bin/env bash
# End-to-end harness for the Windows programs: one virtual display (Xvfb,
# 1024x768, depth 24) and one fresh Wine prefix per run, Win32 windows driven
# through uidriver.exe, screenshots checked pixel by pixel.
#
#   e2e.sh setup DIR          start the display and the prefix; state in DIR
#   e2e.sh run DIR CASE.sh    run every test_* function of one case file
#   e2e.sh teardown DIR       stop every Wine process of the prefix and the display
#
# CTest calls these (tests/e2e/CMakeLists.txt: fixture e2e_setup/e2e_teardown,
# one test e2e_<case> per file in cases/). To run one case:
#   ctest --preset win32 -R e2e_demo --output-on-failure
# Artefacts (screenshots, program output, window lists at a failure) go to
# DIR/artefacts/<case>/.
#
# Writing a case: a file cases/NAME.sh that defines functions test_* (run in
# the order they are written, each in its own subshell, so a failure ends that
# test only). Each test gets its own uidriver process (about one second to
# start) and every program it started is killed when it ends. Example:
#
#   test_cancel_exits_200() {
#     start app "$E2E_EXE_uidemo"                       # runs in the background
#     local dlg; dlg=$(ui wait-window -title "Bramble UI Demo" -timeout 20)
#     check_eq "name field" "Alice" "$(ui text "$dlg" 100)"
#     ui settext "$dlg" 100 "Bob"                       # any "err" reply fails the test
#     ui click "$dlg" 1
#     expect_exit app 3                                 # len("Bob")
#   }
#
# What a case may use:
#   ui CMD ARGS...             one uidriver command (syntax at the top of uidriver.cpp);
#                              prints the value of its "ok" reply with the driver's escapes
#                              undone, and the item lines of listings as they come (escaped,
#                              one line each); an "err" reply fails the test. ui_try: same,
#                              but an "err" only returns 1.
#   start NAME PROGRAM [ARG...]   start a Windows program under Wine in the background;
#                              its output goes to the artefacts as NAME.log. Call it
#                              directly in the test, not inside $(...)
#   expect_exit NAME CODE [SECONDS]  wait for it (default 30 s) and check its exit code
#                              (Wine passes on its low 8 bits only: 3010 arrives as 194)
#   start_whole NAME PROGRAM [ARG...] / expect_whole_exit NAME CODE [SECONDS]: the same
#                              through the exitcode.exe fixture, which checks the whole code
#   wait_exit NAME [SECONDS]   wait for it; sets EXIT_CODE (fails the test on timeout)
#   wait_until SECONDS WHAT 'CONDITION'  evaluates the shell text CONDITION every 0.1 s
#                              until it succeeds; fails the test with WHAT when it has not
#                              within SECONDS. Quote it in single quotes so that it is
#                              evaluated anew each time, and use ui_try in it (ui would end
#                              the test): wait_until 5 "name cleared" '[ -z "$(ui_try text $dlg 100)" ]'
#   shot LABEL                 screenshot of the whole display; prints the PNG's path
#   pixel PNG X Y              colour of one pixel as #RRGGBB
#   bbox PNG COLOR [X Y W H [FUZZ%]]  bounding box "X Y W H" (screen pixels) of the pixels
#                              of COLOR (#RRGGBB) inside the rectangle; returns 1 when none
#   reg_query KEY VALUE        data of a registry value (wine reg query); returns 1 when missing
#   win_path UNIXPATH / unix_path WINPATH   path conversion (winepath)
#   check_eq WHAT EXPECTED ACTUAL, check_match WHAT REGEX ACTUAL, fail MESSAGE
#   note MESSAGE               a line in the test's output
#   own_product DIR CMD... [-- NAME...]  a script of the test's own packed into DIR/setup.exe
# Variables: E2E_SCREEN_WIDTH, E2E_SCREEN_HEIGHT, E2E_EXE_<target> (uidemo, uidriver, setup, ...: see CMakeLists.txt),
# E2E_BUILD, E2E_SOURCE, E2E_DRIVE_C (the prefix's C:), E2E_ARTEFACTS, DISPLAY,
# WINEPREFIX. A failure prints "FAIL case.sh:LINE: test: reason" and saves a
# screenshot and the list of windows beside the other artefacts.
#
# Under Wine (no window manager, Managed=N): a message box is an ordinary
# top-level dialog of class "#32770" whose title is the caption, owned by the
# window passed to MessageBox (none before the main window exists); its text
# is control 0xFFFF (65535), its icon control 1088, its buttons have the ids
# IDOK 1, IDCANCEL 2, IDYES 6 ("&Yes"), IDNO 7 ("&No"). Clicks and keys are
# posted: after one that closes a window, "ui wait-gone $dlg" before waiting
# for the next window, or wait-window may find the closing one again (a
# retried command shows a dialog with the same title and owner). The shell's
# folder browser is a "#32770" titled "Browse for Folder" with its tree as
# control 14145, drives labelled " (C:)". Text is drawn with Wine's fonts:
# check colours of areas, not the pixels of glyphs.
set -uo pipefail

readonly E2E_SCREEN_WIDTH=1024 E2E_SCREEN_HEIGHT=768
readonly E2E_SCREEN=${E2E_SCREEN_WIDTH}x${E2E_SCREEN_HEIGHT}x24
# No prompts for Mono or Gecko, and no menu entries in the Linux home folder
# for the shortcuts that tested programs make.
readonly E2E_DLL_OVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
readonly E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_die() { echo "e2e: $*" >&2; exit 1; }

# ---------------------------------------------------------------- session --

# The prefix template is made once per build folder (about 20 s) and copied
# for every run (about 2 s), so no run sees what an earlier one installed.
e2e_make_template() {
  local template=$1
  [ -f "$template/.ready" ] && return 0
  rm -rf "$template"
  echo "e2e: making the Wine prefix template $template"
  WINEPREFIX=$template wineboot -i >/dev/null 2>&1 || e2e_die "wineboot failed"
  # Without a window manager Wine must place windows itself, or a window
  # shown maximized stays 1x1.
  WINEPREFIX=$template wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    e2e_die "cannot set Managed=N"
  WINEPREFIX=$template wineserver -w
  # The user's Desktop, Documents... point into the Linux home folder: make
  # them real folders of the prefix, so nothing a test writes leaves it.
  local link
  for link in "$template"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  touch "$template/.ready"
}

# A setup that fails half-way stops what it had started.
e2e_setup() {
  local dir=$1
  [ -f "$dir/session.env" ] && e2e_teardown "$dir"
  mkdir -p "$dir" || e2e_die "cannot make $dir"
  (e2e_start_session "$dir") || { e2e_teardown "$dir"; exit 1; }
}

e2e_start_session() {
  local dir=$1
  export WINEDEBUG=-all WINEDLLOVERRIDES=$E2E_DLL_OVERRIDES

  # The display: Xvfb picks a free number and writes it to descriptor 3.
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 $E2E_SCREEN -nolisten tcp -noreset 3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
  local xvfb=$!
  local i
  for i in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || e2e_die "Xvfb did not start: $(cat "$dir/xvfb.log")"
    sleep 0.1
  done
  [ -s "$dir/display" ] || { kill "$xvfb"; e2e_die "Xvfb gave no display number"; }
  export DISPLAY=:$(head -n1 "$dir/display")
  {
    echo "E2E_SESSION_ID=$$-$RANDOM"
    echo "E2E_XVFB_PID=$xvfb"
    echo "DISPLAY=$DISPLAY"
    echo "WINEPREFIX=$dir/prefix"
  } >"$dir/session.env"

  # The prefix: a fresh copy of the template, with a wineserver that stays
  # up for the whole run (each case then starts its programs in about 1 s).
  e2e_make_template "$dir/../prefix-template" || exit 1
  rm -rf "$dir/prefix"
  cp -a "$dir/../prefix-template" "$dir/prefix" || e2e_die "cannot copy the prefix template"
  export WINEPREFIX=$dir/prefix
  wineserver -p </dev/null >>"$dir/wineserver.log" 2>&1 || e2e_die "wineserver did not start"

  # A watchdog ends the session when CTest goes away without running the
  # teardown (interrupted run), so no Xvfb or wineserver is left behind.
  local ctest=$PPID
  local id
  id=$(grep '^E2E_SESSION_ID=' "$dir/session.env")
  setsid bash "$E2E_HERE/e2e.sh" watchdog "$dir" "$ctest" "$id" </dev/null >/dev/null 2>&1 &
  echo "E2E_WATCHDOG_PID=$!" >>"$dir/session.env"

  # Warm up: the first program of a prefix starts its services and desktop.
  local t0=$SECONDS
  wine "${E2E_EXE_uidriver:?}" windows >"$dir/warmup.log" 2>&1 || e2e_die "uidriver does not run: $(cat "$dir/warmup.log")"
  echo "e2e: display $DISPLAY ($E2E_SCREEN), prefix $WINEPREFIX, first program in $((SECONDS - t0)) s"
}

e2e_stop_pid() {
  local pid=$1 name=$2
  [ -n "$pid" ] || return 0
  # Only the process this session started: the pid must still be that program.
  [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$name" ] || return 0
  kill "$pid" 2>/dev/null
  local i
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}

e2e_teardown() {
  local dir=$1
  [ -f "$dir/session.env" ] || return 0
  local E2E_SESSION_ID="" E2E_XVFB_PID="" E2E_WATCHDOG_PID="" DISPLAY="" WINEPREFIX=""
  # shellcheck disable=SC1091
  . "$dir/session.env"
  rm -f "$dir/session.env"
  if [ -n "$WINEPREFIX" ] && [ -d "$WINEPREFIX" ]; then
    WINEPREFIX=$WINEPREFIX timeout 20 wineserver -k 2>/dev/null
    WINEPREFIX=$WINEPREFIX timeout 20 wineserver -w 2>/dev/null
  fi
  e2e_stop_pid "$E2E_XVFB_PID" Xvfb
  [ "${E2E_WATCHDOG_PID:-}" != "$$" ] && e2e_stop_pid "$E2E_WATCHDOG_PID" bash
  echo "e2e: session in $dir stopped"
}

e2e_watchdog() {
  local dir=$1 ctest=$2 id=$3
  while kill -0 "$ctest" 2>/dev/null; do
    sleep 2
    grep -qx "$id" "$dir/session.env" 2>/dev/null || exit 0   # torn down already
  done
  grep -qx "$id" "$dir/session.env" 2>/dev/null && e2e_teardown "$dir"
}

# ------------------------------------------------------------- test tools --

# Where a failure is reported: the innermost line of the case file.
e2e_where() {
  local i
  for ((i = 1; i < ${#BASH_SOURCE[@]}; i++)); do
    if [ "${BASH_SOURCE[$i]}" = "$E2E_CASE_FILE" ]; then
      echo "$(basename "$E2E_CASE_FILE"):${BASH_LINENO[$((i - 1))]}"
      return
    fi
  done
  basename "$E2E_CASE_FILE"
}

# Ends the current test. Called inside $(...) it still ends the test: the
# test's own shell is told by a signal.
fail() {
  echo "FAIL $(e2e_where): $E2E_TEST: $*" >&2
  e2e_quit
}

# Leaves the test without another report: from the test's own shell with 1,
# from a subshell with 99 after signalling the test's shell.
e2e_quit() {
  [ "$BASHPID" = "$E2E_TEST_PID" ] && exit 1
  kill -USR1 "$E2E_TEST_PID"
  exit 99
}

note() { echo "  $E2E_TEST: $*" >&2; }

# own_product DIR COMMAND... [-- NAME...]: a script of the test's own (one
# command per argument, '|' between its arguments) packed with the named files
# of DIR into DIR/setup.exe, on the stub of this build.
own_product() {
  local dir=$1
  shift
  mkdir -p "$dir" && : >"$dir/install.dat"
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    printf '\x16%s\r\n' "${1//|/$'\x16'}" >>"$dir/install.dat"
    shift
  done
  [ $# -gt 0 ] && shift
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe install.dat "$@") >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

check_eq() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

check_match() {
  [[ $3 =~ $2 ]] || fail "$1: '$3' does not match /$2/"
}

# The driver: one uidriver.exe per test, fed through two fifos.
e2e_driver_start() {
  local fifo=$E2E_TMP/driver
  mkfifo "$fifo.in" "$fifo.out" || fail "cannot make the driver's fifos"
  wine "$E2E_EXE_uidriver" <"$fifo.in" >"$fifo.out" 2>>"$E2E_ARTEFACTS/$E2E_TEST-uidriver.log" &
  E2E_DRIVER_PID=$!
  exec {E2E_TO_DRIVER}>"$fifo.in" {E2E_FROM_DRIVER}<"$fifo.out"
}

# ui_try CMD...: prints the reply's value and item lines; returns 1 on "err"
# (the reason goes to standard error).
ui_try() {
  local line arg command=""
  for arg in "$@"; do
    arg=${arg//\\/\\\\}
    arg=${arg//\"/\\\"}
    arg=${arg//$'\n'/\\n}
    arg=${arg//$'\r'/\\r}
    command+=" \"${arg//$'\t'/\\t}\""
  done
  echo "$command" >&"$E2E_TO_DRIVER" || fail "uidriver is gone"
  while :; do
    if ! IFS= read -r -t 120 line <&"$E2E_FROM_DRIVER"; then
      fail "no reply from uidriver to:$command"
    fi
    case $line in
      "  "*) echo "${line:2}" ;;
      ok) return 0 ;;
      "ok "*) printf '%b\n' "${line:3}"; return 0 ;;   # the driver's escapes undone
      "err "*) echo "uidriver:$command: ${line:4}" >&2; return 1 ;;
      *) fail "unexpected reply from uidriver: $line" ;;
    esac
  done
}

ui() {
  local out status
  out=$(ui_try "$@" 2>"$E2E_TMP/ui-error")
  status=$?
  [ $status = 99 ] && e2e_quit
  [ $status = 0 ] || fail "$(cat "$E2E_TMP/ui-error")"
  [ -n "$out" ] && printf '%s\n' "$out"
  return 0
}

declare -A E2E_PIDS=()

start() {
  local name=$1; shift
  [ $# -ge 1 ] || fail "start: no program given"
  [ -f "$1" ] || fail "start: no program $1"
  # Only the test's own shell can wait for the program later.
  [ "$BASHPID" = "$E2E_TEST_PID" ] || fail "start: call it directly, not inside \$(...) or a pipe"
  wine "$@" >"$E2E_ARTEFACTS/$E2E_TEST-$name.log" 2>&1 &
  E2E_PIDS[$name]=$!
}

wait_exit() {
  local name=$1 limit=${2:-30}
  local pid=${E2E_PIDS[$name]:-}
  [ -n "$pid" ] || fail "wait_exit: no program started as '$name'"
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "$name still runs after $limit s"
    sleep 0.1
  done
  wait "$pid"
  EXIT_CODE=$?
  unset "E2E_PIDS[$name]"
}

expect_exit() {
  wait_exit "$1" "${3:-30}"
  [ "$EXIT_CODE" = "$2" ] || fail "$1 exit code: expected $2, got $EXIT_CODE"
}

start_whole() {
  local name=$1 program=$2
  shift 2
  [ -f "$program" ] || fail "start_whole: no program $program"
  start "$name" "$E2E_BUILD/tests/ops/fixtures/exitcode.exe" "$(win_path "$program")" "$@"
}

expect_whole_exit() {
  wait_exit "$1" "${3:-30}"
  local line
  line=$(tr -d '\r' <"$E2E_ARTEFACTS/$E2E_TEST-$1.log" | grep '^exit code ' | tail -n1)
  [ "$line" = "exit code $2" ] || fail "$1 exit code: expected $2, got '${line#exit code }'"
}

wait_until() {
  [ $# = 3 ] || fail "usage: wait_until SECONDS WHAT 'CONDITION'"
  local limit=$1 what=$2 condition=$3
  local deadline=$((SECONDS + limit))
  until eval "$condition" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "$what: not within $limit s"
    sleep 0.1
  done
}

shot() {
  local file=$E2E_ARTEFACTS/$E2E_TEST-$1.png
  sleep 0.3   # let the programs finish painting
  import -window root "$file" 2>"$E2E_TMP/import-error" || fail "screenshot failed: $(cat "$E2E_TMP/import-error")"
  echo "$file"
}

pixel() {
  local hex
  hex=$(convert "$1" -format "%[hex:p{$2,$3}]" info: 2>&1) || fail "cannot read pixel $2,$3 of $1: $hex"
  echo "#${hex:0:6}"
}

bbox() {
  local png=$1 color=$2 x=${3:-0} y=${4:-0} w=${5:-} h=${6:-} fuzz=${7:-0}
  if [ -z "$w" ]; then
    read -r w h <<<"$(identify -format "%w %h" "$png")"
    [ -n "$h" ] || fail "cannot read $png"
  fi
  # A mask: pixels of the colour white, all others black (made through the
  # alpha channel, so no colour of the picture is mistaken for the mask's);
  # a black border keeps the trim box from starting at a matching corner.
  local out
  out=$(convert "$png" -crop "${w}x${h}+${x}+${y}" +repage -alpha off -fuzz "$fuzz%" \
          -transparent "$color" -alpha extract -negate \
          -bordercolor black -border 1 -format "%@ %[fx:maxima]" info: 2>&1) || fail "bbox failed: $out"
  local box=${out% *} max=${out##* }
  [ "$max" = 0 ] && return 1
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "bbox: unexpected answer '$out'"
  echo "$((BASH_REMATCH[3] - 1 + x)) $((BASH_REMATCH[4] - 1 + y)) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

reg_query() {
  local key=$1 value=$2 out line
  out=$(wine reg query "$key" /v "$value" 2>/dev/null) || return 1
  # Lines read "    NAME    REG_TYPE    DATA"; the name itself may hold spaces.
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ $line =~ ^\ {4}(.*)\ {4}(REG_[A-Z_]+)\ {4}(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$value" ]; then
      echo "${BASH_REMATCH[3]}"
      return 0
    fi
    if [[ $line =~ ^\ {4}(.*)\ {4}(REG_[A-Z_]+)$ ]] && [ "${BASH_REMATCH[1]}" = "$value" ]; then
      echo ""
      return 0
    fi
  done <<<"$out"
  return 1
}

win_path() { winepath -w "$1" 2>/dev/null; }
unix_path() { winepath -u "$1" 2>/dev/null; }

# ---------------------------------------------------------------- running --

# Runs after each test, passed or failed: evidence on failure, then every
# program of the test and its driver are stopped.
# A program still running at the end fails a test that passed otherwise (a
# hung installer must not pass), and so does any other program of the prefix
# that the test left behind (one that a tested program started, say).
e2e_end_test() {
  E2E_STATUS=$1
  if [ "$E2E_STATUS" != 0 ]; then
    local stem=$E2E_ARTEFACTS/$E2E_TEST-failure
    import -window root "$stem.png" 2>/dev/null
    wine "$E2E_EXE_uidriver" windows >"$stem-windows.txt" 2>&1
    echo "  evidence: $stem.png $stem-windows.txt" >&2
  fi
  local name pid left
  for name in "${!E2E_PIDS[@]}"; do
    pid=${E2E_PIDS[$name]}
    if kill -0 "$pid" 2>/dev/null; then
      e2e_left_running "$name"
      { kill -9 "$pid"; wait "$pid"; } 2>/dev/null
    fi
  done
  if [ -n "${E2E_DRIVER_PID:-}" ]; then
    # A program that a tested program started without waiting for it (EXECUTE,
    # say) may still be finishing its work: it gets a few seconds to end.
    local strays deadline=$((SECONDS + 10))
    while strays=$(e2e_new_processes) && [ -n "$strays" ] && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.5
    done
    while read -r pid name; do
      [ -n "$pid" ] || continue
      e2e_left_running "$name (Windows pid $pid)"
      ui_try terminate "$pid" >/dev/null 2>&1
    done <<<"$strays"
  fi
  for left in "$E2E_ARTEFACTS/$E2E_TEST"-*.log; do
    [ -s "$left" ] || rm -f "$left"
  done
  if [ -n "${E2E_DRIVER_PID:-}" ]; then
    exec {E2E_TO_DRIVER}>&-
    local i
    for i in $(seq 30); do kill -0 "$E2E_DRIVER_PID" 2>/dev/null || break; sleep 0.1; done
    { kill -9 "$E2E_DRIVER_PID"; wait "$E2E_DRIVER_PID"; } 2>/dev/null
  fi
}

# The Windows processes of the prefix that were not there when the test began.
e2e_new_processes() {
  local pid name
  while read -r pid name; do
    [ -n "$pid" ] || continue
    grep -qx "$pid $name" <<<"$E2E_BASELINE" || echo "$pid $name"
  done <<<"$(ui_try processes 2>/dev/null)"
}

e2e_left_running() {
  if [ "$E2E_STATUS" = 0 ]; then
    echo "FAIL $(basename "$E2E_CASE_FILE"): $E2E_TEST: $1 still ran at the end of the test" >&2
    E2E_STATUS=1
  fi
}

e2e_run_test() {
  E2E_TEST=$1
  E2E_TEST_PID=$BASHPID
  E2E_TMP=$(mktemp -d) || exit 1
  trap 'exit 1' USR1
  trap 'e2e_end_test $?; rm -rf "$E2E_TMP"; exit $E2E_STATUS' EXIT
  e2e_driver_start
  E2E_BASELINE=$(ui processes)
  "$E2E_TEST"
}

e2e_run() {
  local dir=$1 case_file=$2
  [ -f "$dir/session.env" ] || e2e_die "no session in $dir (run e2e.sh setup first)"
  # shellcheck disable=SC1091
  . "$dir/session.env"
  export DISPLAY WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=$E2E_DLL_OVERRIDES
  export E2E_DRIVE_C=$WINEPREFIX/drive_c
  E2E_CASE_FILE=$(cd "$(dirname "$case_file")" && pwd)/$(basename "$case_file")
  E2E_ARTEFACTS=$dir/artefacts/$(basename "$case_file" .sh)
  rm -rf "$E2E_ARTEFACTS"
  mkdir -p "$E2E_ARTEFACTS"
  # shellcheck disable=SC1090
  . "$E2E_CASE_FILE" || e2e_die "cannot read $E2E_CASE_FILE"

  local tests name failed=0 count=0 t0
  tests=$(grep -oE '^test_[A-Za-z0-9_]+' "$E2E_CASE_FILE")
  [ -n "$tests" ] || e2e_die "$E2E_CASE_FILE defines no test_* function"
  for name in $tests; do
    count=$((count + 1))
    t0=$SECONDS
    if (e2e_run_test "$name"); then
      echo "PASS $name ($((SECONDS - t0)) s)"
    else
      echo "FAIL $name ($((SECONDS - t0)) s)"
      failed=$((failed + 1))
    fi
  done
  echo "$((count - failed)) of $count tests passed; artefacts in $E2E_ARTEFACTS"
  [ $failed = 0 ]
}

case ${1:-} in
  setup) [ $# = 2 ] || e2e_die "usage: e2e.sh setup DIR"; e2e_setup "$2" ;;
  teardown) [ $# = 2 ] || e2e_die "usage: e2e.sh teardown DIR"; e2e_teardown "$2" ;;
  run) [ $# = 3 ] || e2e_die "usage: e2e.sh run DIR CASE.sh"; e2e_run "$2" "$3" ;;
  watchdog) e2e_watchdog "$2" "$3" "$4" ;;
  *) e2e_die "usage: e2e.sh setup|run|teardown DIR [CASE.sh]" ;;
esac
