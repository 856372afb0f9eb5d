# Starts lighttpd on 127.0.0.1 with mod_cgi serving the CGI program, for the
# test scripts that source this file (sh). Expects $work (a fresh folder) and
# $program; leaves the document root in $work/root (the program as
# /cgi-bin/cgi), the server's process in $pid and its port in $port, and
# defines stop. Exits 77 (skipped) when lighttpd or curl is not installed.
lighttpd=$(command -v lighttpd || ls /usr/sbin/lighttpd 2>/dev/null)
if [ -z "$lighttpd" ] || ! command -v curl >/dev/null; then
  echo "SKIP: lighttpd or curl is not installed"
  exit 77
fi
modules=/usr/lib/lighttpd
[ -f "$modules/mod_cgi.so" ] || modules=$(dirname "$(find /usr/lib* -name mod_cgi.so 2>/dev/null | head -1)")

rm -rf "$work" && mkdir -p "$work/root/cgi-bin" || exit 1
cp "$program" "$work/root/cgi-bin/cgi" || exit 1
pid=""
stop() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=""; }
trap stop EXIT
trap 'exit 1' INT TERM

# A free port: try a few at random until lighttpd binds one. The probe asks
# for a file only this server has, so a server of someone else's on the same
# port is not taken for ours.
token=$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
printf '%s' "$token" > "$work/root/probe.txt"
port=""
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  try=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000 ))
  cat > "$work/lighttpd.conf" <<CONF
server.modules = ("mod_cgi")
server.bind = "127.0.0.1"
server.port = $try
server.document-root = "$work/root"
server.errorlog = "$work/error.log"
server.max-request-size = 4096
mimetype.assign = (".html" => "text/html", ".txt" => "text/plain")
cgi.assign = ("/cgi" => "")
server.http-parseopts = ("url-normalize" => "disable")  # pass malformed escapes through as sent
CONF
  "$lighttpd" -D -m "$modules" -f "$work/lighttpd.conf" > "$work/lighttpd.out" 2>&1 &
  pid=$!
  for wait in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    if [ "$(curl -s "http://127.0.0.1:$try/probe.txt" 2>/dev/null)" = "$token" ]; then port=$try; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  stop
done
if [ -z "$port" ]; then
  echo "FAIL: lighttpd did not start"; cat "$work/lighttpd.out" "$work/error.log" 2>/dev/null
  exit 1
fi
