#!/usr/bin/env bash
# Builds the Debian package (make package) and checks it as a user would meet it:
#   - the desktop entry and the metainfo file it ships pass desktop-file-validate and
#     appstreamcli validate; lintian finds no error in the package;
#   - installed with apt-get, `xmu-control --version`, `--help`, `xmu-ctl --version` and
#     `xmu-bench-sim --version` answer from any folder;
#   - the installed xmu-control, started under Xvfb with settings that remember 127.0.0.1 for the
#     three instruments, connects at start-up to the installed xmu-bench-sim;
#   - the installed xmu-ctl applies an output on the installed xmu-bench-sim and reads it back as
#     JSON, without touching the window's settings file;
#   - the package is removed again.
# Needs root or sudo (apt-get). BUILD selects the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

say() { printf '\n== %s\n' "$*"; }
fail() {
  printf 'check-package: FAILED: %s\n' "$*" >&2
  exit 1
}

make package BUILD="$BUILD"

arch=$(dpkg --print-architecture)
# The newest, should older versions lie beside it.
deb=""
for candidate in "$BUILD"/xmu-control_*_"$arch".deb; do
  if [ -z "$deb" ] || [ "$candidate" -nt "$deb" ]; then deb=$candidate; fi
done
[ -f "$deb" ] || fail "no xmu-control_*_$arch.deb in $BUILD"
version=$(dpkg-deb --field "$deb" Version)
say "package $deb (version $version, $(du -h "$deb" | cut -f1))"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

work=$(mktemp -d)
bench_pid=""
gui_pid=""
installed=false
cleanup() {
  local status=$?
  # Only the processes started here, by their process group (xvfb-run starts Xvfb beside the
  # program).
  for pid in $gui_pid $bench_pid; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in $gui_pid $bench_pid; do
    wait "$pid" 2>/dev/null || true
  done
  if $installed; then $SUDO apt-get remove -y -qq xmu-control >/dev/null || status=1; fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

say "files the package ships"
mkdir -p "$work/deb"
dpkg-deb --extract "$deb" "$work/deb"
# The desktop entry's name is the program's id; the metainfo file and the icons carry it too.
desktops=("$work"/deb/usr/share/applications/*.desktop)
if [ ${#desktops[@]} -ne 1 ] || [ ! -f "${desktops[0]}" ]; then
  fail "not one desktop entry: ${desktops[*]}"
fi
id=$(basename "${desktops[0]}" .desktop)
desktop=$work/deb/usr/share/applications/$id.desktop
metainfo=$work/deb/usr/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo file usr/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop"
echo "desktop-file-validate: $id.desktop passes"
appstreamcli validate --no-net "$metainfo"
for size in 16 24 32 48 64 128 256; do
  png=$work/deb/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
[ -f "$work/deb/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for program in xmu-control xmu-ctl xmu-bench-sim; do
  [ -f "$work/deb/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done

say "lintian"
# Warnings and hints are shown and allowed; an error fails the check.
status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian found errors (status $status)"
echo "lintian: no error"

say "install"
$SUDO apt-get install -y -qq "./$deb" >/dev/null
installed=true
dpkg -s xmu-control | grep -q "^Version: $version$" || fail "xmu-control $version is not installed"
for program in xmu-control xmu-ctl xmu-bench-sim; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
done

# From a folder that holds nothing of the program's.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CONFIG_HOME=$work/home/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

say "installed programs answer"
out=$(xmu-control --version)
[ "$out" = "xmu-control $version" ] || fail "xmu-control --version printed '$out'"
echo "$out"
out=$(xmu-ctl --version)
[ "$out" = "xmu-ctl $version" ] || fail "xmu-ctl --version printed '$out'"
echo "$out"
out=$(xmu-bench-sim --version)
[ "$out" = "xmu-bench-sim $version" ] || fail "xmu-bench-sim --version printed '$out'"
echo "$out"
help=$(xmu-control --help)
for option in --if-port --lo-port --xmu-port --debug --version; do
  grep -q -- "$option" <<<"$help" || fail "xmu-control --help does not list $option"
done
echo "xmu-control --help lists every option"

# Waits until the command succeeds, up to $1 seconds; false when the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

say "the installed window connects to the installed simulated bench"
setsid xmu-bench-sim --if-port 0 --lo-port 0 --xmu-port 0 >"$work/bench.out" 2>"$work/bench.err" &
bench_pid=$!
listening() { grep -q '^xmu-bench-sim listening on 127\.0\.0\.1: ' "$work/bench.out"; }
wait_for 30 listening || fail "xmu-bench-sim does not listen: $(cat "$work/bench.out" "$work/bench.err")"
read -r if_port lo_port xmu_port < <(sed -n \
  's/^xmu-bench-sim listening on 127\.0\.0\.1: if=\([0-9]*\) lo=\([0-9]*\) xmu=\([0-9]*\)$/\1 \2 \3/p' \
  "$work/bench.out")
echo "xmu-bench-sim: if=$if_port lo=$lo_port xmu=$xmu_port"

data_dir="$XDG_DATA_HOME/Koravel XMU Control"
settings="$data_dir/settings.yaml"
mkdir -p "$data_dir"
printf 'if ip address: 127.0.0.1\nlo ip address: 127.0.0.1\nxmu ip address: 127.0.0.1\n' >"$settings"
seeded=$(stat -c '%i %s %Y' "$settings")
# Settings go to the file that the remembered addresses came from, not beside the program.
setsid xvfb-run -a -s "-screen 0 1280x1024x24" \
  xmu-control --if-port "$if_port" --lo-port "$lo_port" --xmu-port "$xmu_port" \
  >"$work/gui.out" 2>"$work/gui.err" &
gui_pid=$!
# A good connection at start-up ends with the addresses saved again: the settings file is written
# anew (a new file in its place) once all three instruments have answered.
rewritten() { [ "$(stat -c '%i %s %Y' "$settings" 2>/dev/null)" != "$seeded" ]; }
running() {
  local state
  state=$(ps -o stat= -p "$gui_pid" 2>/dev/null) && [[ $state != Z* ]]
}
rewritten_or_ended() { rewritten || ! running; }
wait_for 60 rewritten_or_ended || fail "xmu-control did not connect in 60 s:
$(cat "$work/gui.out" "$work/gui.err")"
rewritten || fail "xmu-control ended before connecting:
$(cat "$work/gui.out" "$work/gui.err")"
grep -q '^controller\.connect()$' "$work/gui.out" || fail "no controller.connect() trace"
if grep -q 'error in Model\.connect_' "$work/gui.out"; then
  fail "a link failed: $(grep 'error in Model' "$work/gui.out")"
fi
for link in if lo xmu; do
  grep -q '\*IDN?' "$data_dir/logs/$link.log" || fail "$link.log shows no identity query"
done
grep -c '127\.0\.0\.1' "$settings" | grep -qx 3 || fail "settings lost an address: $(cat "$settings")"
running || fail "xmu-control ended after connecting: $(cat "$work/gui.err")"
echo "connected: settings saved again, if.log, lo.log and xmu.log show the identity queries"
cat "$settings"

say "the installed xmu-ctl drives the installed simulated bench"
bench=(--if "127.0.0.1:$if_port" --lo "127.0.0.1:$lo_port" --xmu "127.0.0.1:$xmu_port")
before=$(stat -c '%i %s %Y' "$settings")
xmu-ctl apply --json --frequency "28 GHz" --level "-10 dBm" "${bench[@]}" >"$work/apply.json" ||
  fail "xmu-ctl apply ended with status $?: $(cat "$work/apply.json")"
# Its read-back, on the same connections (this simulator gives each connection a fresh instrument).
grep -q '"frequency_Hz": 28000000000' "$work/apply.json" ||
  fail "xmu-ctl apply does not read back 28 GHz: $(cat "$work/apply.json")"
xmu-ctl status "${bench[@]}" >"$work/status.txt" || fail "xmu-ctl status ended with status $?"
status=0
xmu-ctl status --if "127.0.0.1:1" --lo 127.0.0.1:2 --xmu 127.0.0.1:3 2>"$work/dead.err" || status=$?
[ "$status" -eq 4 ] || fail "xmu-ctl against a dead address ended with status $status"
grep -q '^xmu-ctl: IF generator at 127\.0\.0\.1:1: ' "$work/dead.err" ||
  fail "the dead address is not named: $(cat "$work/dead.err")"
[ "$(stat -c '%i %s %Y' "$settings")" = "$before" ] || fail "xmu-ctl changed the settings file"
echo "xmu-ctl applied 28 GHz and read it back; a dead address ends with status 4"

say "stop and remove"
kill -TERM -- "-$gui_pid" "-$bench_pid"
wait "$gui_pid" 2>/dev/null || true
wait "$bench_pid" 2>/dev/null || true
gui_pid=""
bench_pid=""
$SUDO apt-get remove -y -qq xmu-control >/dev/null
installed=false
[ ! -e /usr/bin/xmu-control ] || fail "/usr/bin/xmu-control is still there after removal"
echo "check-package: the package builds, installs, runs, connects and is removed"
