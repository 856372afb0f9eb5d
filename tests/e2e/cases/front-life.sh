# The life of setup.exe with scripts of the test's own: a BREAK in the
# windowed pass and the close that ends it, failures before the window (no
# window, exit 0) and after it (the abort question), fonts from their FONT to
# the shutdown, a refused font, a script without BREAK, a damaged archive, a
# program started without its extension, and names longer than their captions.

# Writes DIR/install.dat: one command per argument, its own arguments
# separated by '|' (written as 0x16), each line ended by CR LF.
write_script() {
  local dir=$1 line
  shift
  mkdir -p "$dir" && : >"$dir/install.dat"
  for line in "$@"; do printf '\x16%s\r\n' "${line//|/$'\x16'}" >>"$dir/install.dat"; done
}

# Packs install.dat and the named files of DIR behind the stub into DIR/setup.exe.
pack_product() {
  local dir=$1
  shift
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe install.dat "$@") >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

# The prefix's temporary folder; FONT writes its files into a folder of the
# run's own below it ("bramble-" and random digits), which the end removes.
temp_dir() { ls -d "$E2E_DRIVE_C"/users/*/Temp | head -n1; }
font_dir() { ls -d "$(temp_dir)"/bramble-* 2>/dev/null | head -n1; }

no_main_window() { ! ui windows | grep -q 'class=InstallGotClass'; }

test_break_pauses_and_close_ends_through_the_full_shutdown() {
  local dir=$E2E_TMP/p main png temp
  write_script "$dir" "PRODUCT NAME:Life Test" "GRADIENT START:0,0,0" "GRADIENT END:255,255,255" \
    "FONT:1|front-a.ttf" "FONT:3|front-b.ttf" \
    "STRING:1|Comfortaa|0|0.1|0.5|0.5|255,0,0|CENTERX,CENTERY|Paused" \
    "BREAK:" "REFRESH:" "BREAK:" "COMPANY NAME:Never Reached"
  cp "$E2E_SOURCE/examples/Comfortaa-Bold.ttf" "$dir/front-a.ttf"
  cp "$E2E_SOURCE/examples/OpenSans-Regular.ttf" "$dir/front-b.ttf"
  pack_product "$dir" front-a.ttf front-b.ttf
  temp=$(temp_dir)
  start setup "$dir/setup.exe" -debug
  main=$(ui wait-window -title "Life Test Installation" -class InstallGotClass -timeout 30)
  wait_until 10 "the second BREAK" '[ "$(grep -c "^Break Encountered" "$dir/debug.log")" = 2 ]'
  temp=$(font_dir)
  [ -n "$temp" ] || fail "no private folder in $(temp_dir) while running"
  [ -f "$temp/front-a.ttf" ] && [ -f "$temp/front-b.ttf" ] || fail "font files missing in $temp while running"
  [ ! -e "$(temp_dir)/front-a.ttf" ] || fail "a font file in the temporary folder itself"
  ui sync "$main"
  png=$(shot paused)
  check_eq "top band" "#000000" "$(pixel "$png" 5 0)"
  check_eq "last band" "#FEFEFE" "$(pixel "$png" 5 767)"   # 255/256 of the way to white
  bbox "$png" "#FF0000" 312 284 400 200 >/dev/null || fail "the text item is not drawn"
  # Nothing runs now; closing the window ends the program.
  ui close "$main"
  expect_exit setup 0
  [ ! -e "$temp" ] || fail "the private folder is left: $(ls "$temp")"
  local log
  log=$(tr -d '\r' <"$dir/debug.log")
  check_match "start-up" $'Memory Initialized \\(Maximum\\)\n.*Install Version 1.26 \\(Release\\)\nCmdline ' "$log"
  check_match "unused slot" $'Unable to remove font \'1\' \'\'\n' "$log"
  [[ $log == *"Unable to remove font '0'"* || $log == *"Unable to remove font '2'"* ]] && fail "a used font slot was not removed"
  [[ $log == *"Not all memory was free'd"* ]] && fail "leak reported: $log"
  [[ $log == *"Never Reached"* ]] && fail "the script ran past its BREAK"
  check_match "last line" $'Successful Exit...\n?$' "$log"
}

test_failures_before_the_window_end_at_once() {
  local dir=$E2E_TMP/p dlg
  # A message refused before the BREAK.
  write_script "$dir" "PRODUCT NAME:Early" "MESSAGE:note.txt" "BREAK:"
  printf 'Leave now?' >"$dir/note.txt"
  pack_product "$dir" note.txt
  start setup "$dir/setup.exe"
  dlg=$(ui wait-window -title "Welcome..." -class "#32770" -timeout 30)
  no_main_window || fail "a main window before the BREAK"
  ui click "$dlg" 2
  expect_exit setup 0
  no_main_window || fail "a main window after the refusal"

  # A font missing from the archive before the BREAK.
  write_script "$dir" "PRODUCT NAME:Early" "FONT:1|missing.ttf" "BREAK:" "MESSAGE:note.txt"
  pack_product "$dir" note.txt
  rm -f "$dir/debug.log"
  start setup "$dir/setup.exe" -debug
  expect_exit setup 0
  check_match "log" $'Unable to get size for \'missing.ttf\'\r?\nCommand Failed \'FONT\'' "$(cat "$dir/debug.log")"
}

# The abort question under "<product> Installation...", owned by the main window.
answer_abort() {
  local main=$1 answer=$2 box
  box=$(ui wait-window -title "After Installation..." -class "#32770" -owner "$main" -timeout 20)
  check_eq "question" "Do you want to abort the installation?" "$(ui text "$box" 0xFFFF)"
  ui click "$box" "$answer"
  ui wait-gone "$box"
}

test_failures_after_the_break_ask_whether_to_abort() {
  local dir=$E2E_TMP/p main box round
  # An unknown keyword: the problem box, then the question; No shows both again.
  write_script "$dir" "PRODUCT NAME:After" "BREAK:" "NO SUCH THING:x"
  pack_product "$dir"
  start setup "$dir/setup.exe"
  main=$(ui wait-window -title "After Installation" -class InstallGotClass -timeout 30)
  for round in 1 2; do
    box=$(ui wait-window -title "Installation Problem..." -class "#32770" -owner "$main" -timeout 20)
    check_eq "problem" "Installation script corrupted!" "$(ui text "$box" 0xFFFF)"
    ui click "$box" 1
    answer_abort "$main" $([ $round = 1 ] && echo 7 || echo 6)
  done
  expect_exit setup 0

  # A missing message text and a missing font: straight to the question.
  local command
  for command in "MESSAGE:missing.txt" "FONT:2|missing.ttf"; do
    write_script "$dir" "PRODUCT NAME:After" "BREAK:" "$command"
    pack_product "$dir"
    start setup "$dir/setup.exe"
    main=$(ui wait-window -title "After Installation" -class InstallGotClass -timeout 30)
    answer_abort "$main" 6
    expect_exit setup 0
  done
}

test_a_refused_font_leaves_the_gradient_without_text() {
  local dir=$E2E_TMP/p box main dlg png temp
  write_script "$dir" "PRODUCT NAME:Plain" "GRADIENT START:0,0,255" "GRADIENT END:0,0,255" \
    "FONT:1|front-bad.ttf" "STRING:1|Arial|0|0.2|0.5|0.5|255,0,0|CENTERX,CENTERY|Never drawn" "BREAK:" "MESSAGE:note.txt"
  printf 'this is no font' >"$dir/front-bad.ttf"
  printf 'Go on.' >"$dir/note.txt"
  pack_product "$dir" front-bad.ttf note.txt
  temp=$(temp_dir)
  start setup "$dir/setup.exe"
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_eq "problem" "The Windows font folder appears to be corrupt, install will continue with limited graphics..." \
    "$(ui text "$box" 0xFFFF)"
  ui click "$box" 1
  main=$(ui wait-window -title "Plain Installation" -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Welcome..." -class "#32770" -owner "$main" -timeout 20)
  ui sync "$main"
  png=$(shot limited)
  check_eq "gradient" "#0000FE" "$(pixel "$png" 5 700)"
  if bbox "$png" "#FF0000" >/dev/null; then fail "a text item was drawn after the refused font"; fi
  temp=$(font_dir)
  [ -f "$temp/front-bad.ttf" ] || fail "the refused font's file is not in the private folder"
  ui click "$dlg" 1
  expect_exit setup 0
  # Under limited graphics nothing is unregistered; the file goes with the
  # private folder at the end.
  [ ! -e "$temp" ] || fail "the private folder is left: $(ls "$temp")"
}

test_a_script_without_break_runs_in_the_first_pass() {
  local dir=$E2E_TMP/p
  write_script "$dir" "COMPANY NAME:Solo Co" "PRODUCT NAME:Solo"
  pack_product "$dir"
  start setup "$dir/setup.exe" -debug
  expect_exit setup 0
  check_eq "summaries" 2 "$(grep -c '^Company Name   : Solo Co' "$dir/debug.log")"
  check_match "last line" $'Successful Exit...\r?\n?$' "$(cat "$dir/debug.log")"
}

# Runs "cmd /c COMMAND" in DIR (the shell passes the command line on as typed,
# so argument 0 is what the user wrote) and checks its exit code.
run_as_typed() {
  local dir=$1 command=$2 pid
  (cd "$dir" && exec wine cmd /c "$command" -debug) >"$E2E_ARTEFACTS/$E2E_TEST-setup.log" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 30))
  while kill -0 $pid 2>/dev/null; do [ $SECONDS -lt $deadline ] || fail "$command still runs"; sleep 0.1; done
  wait $pid
  check_eq "$command: exit code" 0 $?
}

test_started_without_its_extension_it_still_finds_its_archive() {
  local dir=$E2E_TMP/p
  write_script "$dir" "COMPANY NAME:Bare Co" "PRODUCT NAME:Bare"
  pack_product "$dir"
  run_as_typed "$dir" setup
  check_match "command line" "Cmdline 'setup -debug'" "$(cat "$dir/debug.log")"
  check_eq "summaries" 2 "$(grep -c '^Company Name   : Bare Co' "$dir/debug.log")"
  # With the extension in capitals nothing is appended either.
  mv "$dir/setup.exe" "$dir/SETUP.EXE"
  rm -f "$dir/debug.log"
  run_as_typed "$dir" SETUP.EXE
  check_eq "summaries" 2 "$(grep -c '^Company Name   : Bare Co' "$dir/debug.log")"
}

test_a_damaged_archive_is_reported() {
  local dir=$E2E_TMP/p box size
  write_script "$dir" "PRODUCT NAME:Cut"
  pack_product "$dir"
  size=$(stat -c %s "$dir/setup.exe")
  truncate -s $((size - 7)) "$dir/setup.exe"
  start setup "$dir/setup.exe"
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_eq "problem" "The installation file has been damaged, please download a new copy." "$(ui text "$box" 0xFFFF)"
  ui click "$box" 1
  expect_exit setup 0
}

test_long_names_and_odd_arguments_are_cut_not_crashed() {
  local dir=$E2E_TMP/p main dlg name text face png
  name=$(printf 'P%.0s' $(seq 200))
  text=$(printf 'T%.0s' $(seq 200))
  face=$(printf 'F%.0s' $(seq 60))
  write_script "$dir" "PRODUCT NAME:$name" "GRADIENT START:300,-1,abc" \
    "STRING:1|$face|0|0.1|0.5|0.5|255,0,0|CENTERX,CENTERY|Any face will do" \
    "BREAK:" "TEXT:$text" "MESSAGE:note.txt" "STRING:3|Short"
  # The last STRING has two of its nine arguments: the text ends, the rest read as empty.
  printf '\x16STRING:4\x16NoLineEnd' >>"$dir/install.dat"
  printf 'Long.' >"$dir/note.txt"
  pack_product "$dir" note.txt
  start setup "$dir/setup.exe"
  # 159 characters of the name are kept; the caption holds 146 of them and " Installation".
  main=$(ui wait-window -title "${name:0:146} Installation" -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "${text:0:79}" -class "#32770" -owner "$main" -timeout 20)
  ui sync "$main"
  png=$(shot odd)
  check_eq "top band from 300,-1,abc" "#2CFF00" "$(pixel "$png" 5 0)"
  bbox "$png" "#FF0000" 0 300 1024 200 >/dev/null || fail "the item with a 60-character face is not drawn"
  ui click "$dlg" 1
  expect_exit setup 0
}

test_a_program_path_past_159_characters_is_refused() {
  local dir box
  dir=$E2E_TMP/$(printf 'd%.0s' $(seq 150))
  write_script "$dir" "PRODUCT NAME:Deep"
  pack_product "$dir"
  start setup "$dir/setup.exe"
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_match "problem" "path is too long" "$(ui text "$box" 0xFFFF)"
  no_main_window || fail "a main window for a path that was refused"
  ui click "$box" 1
  expect_exit setup 0
}

test_a_text_item_id_below_one_is_fatal() {
  local dir=$E2E_TMP/p box
  write_script "$dir" "PRODUCT NAME:Fatal" "STRING:0|Face|0|0.1|0.5|0.5|1,1,1|BOLD|Zero"
  pack_product "$dir"
  start setup "$dir/setup.exe" -debug
  box=$(ui wait-window -title "Internal error, program exiting..." -class "#32770" -timeout 30)
  ui click "$box" 1
  expect_exit setup 1
  check_match "log" $'ABORT: Invalid string ID \\(0 / 0\\)\r?\n       \\(command.c/1080\\)' "$(cat "$dir/debug.log")"
}
