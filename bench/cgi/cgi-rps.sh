#!/bin/sh
# Requests per second of the CGI program through lighttpd, side by side with
# the floor (bench/cgi/floor.c: the same eight-line reply written at once).
#   bench/cgi/cgi-rps.sh [BUILD_DIR [SECONDS [ROUNDS]]]
# BUILD_DIR is a native build (default build/native). Each round runs wrk for
# SECONDS on the floor, on the program (GET with a query string) and on the
# program with a form body and a query string (POST), in an order that
# alternates from round to round; many short rounds keep a busy machine's
# noise alike for all three. The summary divides the summed rates and gives
# the median of the per-round ratios.
set -eu
build=${1:-build/native} seconds=${2:-3} rounds=${3:-10}
cgi=$build/cgi/cgi floor=$build/bench/cgi/cgi_floor
for f in "$cgi" "$floor"; do [ -x "$f" ] || { echo "missing $f: build the native preset first" >&2; exit 1; }; done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)

work=$(mktemp -d)
mkdir -p "$work/root/cgi-bin"
cp "$cgi" "$work/root/cgi-bin/cgi"
cp "$floor" "$work/root/cgi-bin/floor"
port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000 ))
cat > "$work/lighttpd.conf" <<CONF
server.modules = ("mod_cgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$work/root"
server.errorlog = "$work/error.log"
cgi.assign = ("/cgi" => "", "/floor" => "")
CONF
"$lighttpd" -D -f "$work/lighttpd.conf" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

cat > "$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "name=J%C3%BAlia+Doe&city=S%C3%A3o+Paulo&msg=hola+mundo"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
rate() {  # rate URL [wrk options]: requests per second
  url=$1; shift
  wrk -t2 -c8 -d"${seconds}s" "$@" "$url" | awk '/^Requests\/sec/ { print $2 }'
}
base="http://127.0.0.1:$port/cgi-bin"
echo "round  floor/s  cgi-GET/s  ratio  cgi-POST/s  ratio"
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    f=$(rate "$base/floor?a=1&b=2"); g=$(rate "$base/cgi?a=1&b=2"); p=$(rate "$base/cgi?c=3" -s "$work/post.lua")
  else
    p=$(rate "$base/cgi?c=3" -s "$work/post.lua"); g=$(rate "$base/cgi?a=1&b=2"); f=$(rate "$base/floor?a=1&b=2")
  fi
  echo "$r $f $g $p"
done | awk '
  { f[NR] = $2; g[NR] = $3; p[NR] = $4; sf += $2; sg += $3; sp += $4
    printf "%5d %8.0f %10.0f %6.3f %11.0f %6.3f\n", $1, $2, $3, $3 / $2, $4, $4 / $2; fflush() }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= NR; i++) { rg[i] = g[i] / f[i]; rp[i] = p[i] / f[i] }
    printf "total %8.0f %10.0f %6.3f %11.0f %6.3f   (summed rates)\n", sf, sg, sg / sf, sp, sp / sf
    printf "median ratio: GET %.3f, POST %.3f\n", median(rg, NR), median(rp, NR)
  }'
