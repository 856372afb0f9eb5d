# setup.exe run from a folder anyone could have written to (a download
# folder): DLLs planted beside it are never loaded, files and links planted in
# %TEMP% under the names the installer extracts change nothing; and the
# manifest's DPI awareness keeps the screen whole at 96 and 144 DPI.

fixtures() { echo "$E2E_BUILD/tests/ops/fixtures"; }

# The branded sample product into DIR/setup.exe.
sample_product_into() {
  mkdir -p "$1"
  bash "$E2E_SOURCE/examples/pack-product.sh" "$E2E_BUILD" "$1/setup.exe" wine "$E2E_EXE_ffs" \
    >"$E2E_TMP/pack.log" 2>&1 || fail "pack-product.sh failed: $(cat "$E2E_TMP/pack.log")"
}

# DLLs the installer, the shell and the common controls load at run time by
# name (none of them a known DLL), and comctl32 and uxtheme, which the
# programs load themselves.
planted_names="comctl32 uxtheme dwmapi winmm propsys oleacc cryptbase riched20 shfolder profapi userenv netapi32
apphelp secur32 crypt32 wintrust dbghelp imagehlp mpr ntmarta srvcli linkinfo ntshrui cscapi wtsapi32 iphlpapi
dnsapi winhttp wininet urlmon mlang windowscodecs"
# Planted too, but left to Wine's own load order: Wine's user32 imports
# version.dll when the process is loaded, before any code of the program runs,
# and Wine's uxtheme delay-loads msimg32 through a search that ignores the
# process's restriction (traced with WINEDEBUG=+loaddll). Windows does
# neither: its user32 does not import version.dll, and the DLLs that a
# restricted LoadLibrary brings in are looked for in the system folder.
wine_own_names="version msimg32"

# Plants the marking DLL under every name into DIR. Wine, like Windows, takes a
# DLL from the program's folder when its search reaches that folder: the load
# order "native first" for these names says so (Wine otherwise prefers its own).
plant_into() {
  local name overrides=$E2E_DLL_OVERRIDES
  for name in $planted_names $wine_own_names; do
    cp "$E2E_EXE_planted" "$1/$name.dll"
  done
  for name in $planted_names; do
    overrides="$overrides;$name=n,b"
  done
  export WINEDLLOVERRIDES=$overrides
}

loaded_marks() { find "$1" -name '*.loaded' -printf '%f\n' | sort | paste -sd' '; }

test_dlls_planted_beside_setup_are_never_loaded() {
  local dir=$E2E_TMP/Downloads main dlg
  sample_product_into "$dir"
  plant_into "$dir"

  # The proof that the planted DLLs would be taken: a program that does not
  # restrict its search loads the one beside it.
  cp "$E2E_EXE_loadbyname" "$dir/"
  wine "$dir/$(basename "$E2E_EXE_loadbyname")" comctl32.dll >/dev/null 2>&1 ||
    fail "the control program could not load the planted comctl32.dll"
  check_eq "control" "comctl32.dll.loaded" "$(loaded_marks "$dir")"
  rm -f "$dir"/*.loaded

  # The installer with its window and first dialog, then a whole silent
  # installation (links, programs started, a library registered).
  start setup "$dir/setup.exe"
  main=$(ui wait-window -title "Quillwort Notes Installation" -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -owner "$main" -timeout 20)
  ui sync "$dlg"
  leave "$main" "$dlg"
  start setup "$dir/setup.exe" -silent '-dir=C:\Planted Test'
  expect_exit setup 0 120
  [ -f "$E2E_DRIVE_C/Planted Test/readme.txt" ] || fail "the silent installation did not install"
  check_eq "planted DLLs loaded" "" "$(loaded_marks "$dir")"
}

# The temporary folder as the installer sees it, on the Linux side.
temp_dir() { unix_path "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')"; }

test_names_planted_in_temp_change_nothing() {
  local dir=$E2E_TMP/product temp before
  sample_product_into "$dir"
  temp=$(temp_dir)
  [ -d "$temp" ] || fail "no temporary folder at $temp"
  # The fonts' names, as a file that must stay as it is and as a link to a
  # file outside that must not be written through.
  printf 'planted' >"$temp/Comfortaa-Bold.ttf"
  printf 'outside' >"$E2E_TMP/outside.txt"
  ln -sf "$E2E_TMP/outside.txt" "$temp/OpenSans-Regular.ttf"
  before=$(ls "$temp" | grep -c '^bramble-')

  start setup "$dir/setup.exe" -silent '-dir=C:\Temp Test'
  expect_exit setup 0 120
  [ -f "$E2E_DRIVE_C/Temp Test/readme.txt" ] || fail "the silent installation did not install"
  check_eq "planted file" "planted" "$(cat "$temp/Comfortaa-Bold.ttf")"
  check_eq "file behind the planted link" "outside" "$(cat "$E2E_TMP/outside.txt")"
  check_eq "private folders left" "$before" "$(ls "$temp" | grep -c '^bramble-')"

  # A run that fails after the fonts are out removes them too.
  mkdir -p "$E2E_TMP/failing" && cp "$E2E_SOURCE/examples/Comfortaa-Bold.ttf" "$E2E_TMP/failing/"
  own_failing_product "$E2E_TMP/failing"
  start setup "$E2E_TMP/failing/setup.exe" -silent '-dir=C:\Failing'
  expect_exit setup 2 60
  check_eq "private folders left after a failure" "$before" "$(ls "$temp" | grep -c '^bramble-')"
  rm -f "$temp/Comfortaa-Bold.ttf" "$temp/OpenSans-Regular.ttf"
}

# A product whose script adds a font, then fails (a missing entry).
own_failing_product() {
  local dir=$1 line
  : >"$dir/install.dat"
  for line in "PRODUCT NAME:Failing" "FONT:1|Comfortaa-Bold.ttf" "FILE LIST:missing.txt" "BREAK:" \
              "INSTALL PATH:Where?" "INSTALL:" "DONE:Never"; do
    printf '\x16%s\r\n' "${line//|/$'\x16'}" >>"$dir/install.dat"
  done
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe install.dat Comfortaa-Bold.ttf) \
    >"$E2E_TMP/pack.log" 2>&1 || fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

# Exit Setup on the first dialog, and Yes to the abort question.
leave() {
  local main=$1 dlg=$2 box
  ui click "$dlg" 2
  box=$(ui wait-window -title "Quillwort Notes Installation..." -class "#32770" -owner "$main" -timeout 20)
  ui click "$box" 6
  expect_exit setup 0 60
}

# Wine's screen DPI, as the display settings set it.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# The first dialog of the sample product at DPI: the main window covers the
# screen and the dialog lies on it; the dialog's width goes to DIALOG_WIDTH
# and the screenshot to the artefacts as screen-DPI-dpi.png.
shot_at_dpi() {
  local dpi=$1 main dlg png l t r b
  set_dpi "$dpi"
  start setup "$E2E_TMP/product/setup.exe"
  main=$(ui wait-window -title "Quillwort Notes Installation" -class InstallGotClass -timeout 30)
  check_eq "main window at $dpi DPI" "0 0 $E2E_SCREEN_WIDTH $E2E_SCREEN_HEIGHT" "$(ui rect "$main")"
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -owner "$main" -timeout 20)
  ui sync "$dlg"
  ui sleep 500 >/dev/null
  read -r l t r b <<<"$(ui rect "$dlg")"
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le "$E2E_SCREEN_WIDTH" ] && [ "$b" -le "$E2E_SCREEN_HEIGHT" ] ||
    fail "the dialog at $dpi DPI leaves the screen: $l $t $r $b"
  png=$(shot "dpi-$dpi")
  cp "$png" "$E2E_ARTEFACTS/screen-$dpi-dpi.png"
  note "screenshot at $dpi DPI: $E2E_ARTEFACTS/screen-$dpi-dpi.png"
  leave "$main" "$dlg"
  DIALOG_WIDTH=$((r - l))
}

test_the_screen_at_96_and_144_dpi() {
  local narrow wide
  sample_product_into "$E2E_TMP/product"
  shot_at_dpi 96
  narrow=$DIALOG_WIDTH
  shot_at_dpi 144
  wide=$DIALOG_WIDTH
  set_dpi 96
  note "dialog width: $narrow pixels at 96 DPI, $wide at 144 DPI; screenshots in $E2E_ARTEFACTS"
  [ $((wide * 100 / narrow)) -ge 130 ] || fail "the dialog does not grow with the DPI ($narrow to $wide pixels)"
}
