# The author's workflow on the sample product of examples/: ffs.exe build
# makes setup.exe in one step (stub found beside the tool), and the native
# ffs preview of the same script is compared with the screen the real
# installer paints: every gradient band identical, each text item's ink in a
# box within a few pixels of the real one.

# The native tool (FreeType is a Linux library): built by the native preset.
native_ffs() { echo "$E2E_BUILD/../native/tools/ffs"; }

# Bounding boxes may differ by this many pixels on each edge: the two font
# renderers round glyph edges and the baseline differently.
readonly PREVIEW_TOLERANCE=3
# Anti-aliased edge pixels within this distance of an item's colour count as its ink.
readonly PREVIEW_FUZZ=20

# Copies the sample product into $E2E_TMP/product and builds its setup.exe
# with ffs build; prints the folder.
built_product() {
  local dir=$E2E_TMP/product
  local fixtures=$E2E_BUILD/tests/ops/fixtures
  rm -rf "$dir" && mkdir -p "$dir/bin" && cp -r "$E2E_SOURCE"/examples/. "$E2E_SOURCE"/examples/payload/. "$dir" &&
    cp "$fixtures/argrecord.exe" "$fixtures/selfreg.dll" "$dir/bin" && cp "${E2E_EXE_uninst:-$fixtures/uninst.exe}" "$dir/uninst.exe" ||
    fail "cannot copy the sample product"
  (cd "$dir" && wine "$E2E_EXE_ffs" build -o setup.exe install.dat && wine "$E2E_EXE_ffs" brand setup.exe "Licensed to Example Reader") \
    >"$E2E_TMP/build.log" 2>&1 || fail "ffs build failed: $(cat "$E2E_TMP/build.log")"
  grep -q "install.dat: warning: the script has BRAND LIST and .* is not branded yet" "$E2E_TMP/build.log" ||
    fail "ffs build gave no warning for the unbranded stub: $(cat "$E2E_TMP/build.log")"
  note "$(tr -d '\r' <"$E2E_TMP/build.log" | grep entries)"
  echo "$dir"
}

# Checks that the ink of COLOUR in AREA ("X Y W H") has the same box, edge by
# edge within the tolerance, in the real screen and in the preview.
same_box() {
  local what=$1 real=$2 preview=$3 colour=$4 area=$5 a b
  # shellcheck disable=SC2086
  a=$(bbox "$real" "$colour" $area $PREVIEW_FUZZ) || fail "$what: no $colour in the real screen in $area"
  # shellcheck disable=SC2086
  b=$(bbox "$preview" "$colour" $area $PREVIEW_FUZZ) || fail "$what: no $colour in the preview in $area"
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah <<<"$a"
  read -r bx by bw bh <<<"$b"
  note "$what: real $ax,$ay ${aw}x$ah, preview $bx,$by ${bw}x$bh"
  local d
  for d in $((ax - bx)) $((ay - by)) $((ax + aw - bx - bw)) $((ay + ah - by - bh)); do
    [ "${d#-}" -le $PREVIEW_TOLERANCE ] || fail "$what: the preview's box $b is more than $PREVIEW_TOLERANCE px off the real $a"
  done
}

test_preview_matches_the_real_screen() {
  local ffs dir main dlg real preview
  ffs=$(native_ffs)
  if [ ! -x "$ffs" ]; then
    note "skipped: no native ffs at $ffs (the native preset builds it)"
    return 0
  fi
  dir=$(built_product)
  preview=$E2E_ARTEFACTS/../author-preview.png
  "$ffs" preview "$dir/install.dat" -o "$preview" --size ${E2E_SCREEN_WIDTH}x$E2E_SCREEN_HEIGHT \
    >"$E2E_TMP/preview.log" 2>&1 || fail "ffs preview failed: $(cat "$E2E_TMP/preview.log")"

  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -class "#32770" -owner "$main" -timeout 20)
  ui sync "$main"
  real=$(shot real)
  cp "$real" "$E2E_ARTEFACTS/../author-real-screen.png"
  convert "$real" "$preview" +append "$E2E_ARTEFACTS/../author-real-and-preview.png" || fail "cannot join the pictures"

  # Column 5 carries no text: the 768 rows of bands, pixel for pixel.
  convert "$real" -crop 1x$E2E_SCREEN_HEIGHT+5+0 +repage "$E2E_TMP/real-column.png" &&
    convert "$preview" -crop 1x$E2E_SCREEN_HEIGHT+5+0 +repage "$E2E_TMP/preview-column.png" ||
    fail "cannot cut the columns"
  check_eq "pixels of the bands that differ" 0 \
    "$(compare -metric AE "$E2E_TMP/real-column.png" "$E2E_TMP/preview-column.png" null: 2>&1)"

  # The sample's items in its packed faces, each in a band of the screen that
  # is clear of the dialog and of other items of its colour.
  same_box "title" "$real" "$preview" "#FFFFFF" "0 0 1024 160"
  same_box "features" "$real" "$preview" "#FFFFFF" "0 250 330 250"
  same_box "subtitle" "$real" "$preview" "#FFDC78" "0 120 1024 110"
  same_box "corner" "$real" "$preview" "#FF8040" "0 0 1024 120"
  same_box "maker" "$real" "$preview" "#C8C8FF" "512 600 512 168"
  same_box "copyright" "$real" "$preview" "#A0A0A0" "0 600 512 168"
  same_box "tagline" "$real" "$preview" "#78FFA0" "0 540 1024 100"

  # Leave through "Exit Setup" and Yes to the abort question.
  ui click "$dlg" 2
  local box
  box=$(ui wait-window -title "Quillwort Notes Installation..." -class "#32770" -owner "$main" -timeout 20)
  ui click "$box" 6
  expect_exit setup 0
}
