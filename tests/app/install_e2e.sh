#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and
# takes the installed program's tour against the stand-ins on ephemeral ports:
# the program must find its resources relative to itself.
#
#   install_e2e.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
id=org.flumora.Flumora
for f in bin/flumora share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/$id/resources/streaming-help.txt \
  share/$id/resources/fonts/clementine-sketch.ttf; do
  [[ -e $work/prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
mv "$work/prefix" "$work/elsewhere"

# Starts a program in the background; waits for a line matching `ready`.
start() {
  local log=$1 ready=$2
  shift 2
  "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    grep -q "$ready" "$log" && return 0
    sleep 0.1
  done
  echo "did not start: $*"; cat "$log"; exit 1
}
start "$work/social.log" "^listening " "$build/bin/flumora-social-service" --port 0 --http \
  --state-dir "$work/social"
social=$(sed -n 's/^listening //p' "$work/social.log" | head -n 1)
start "$work/content.log" "^ready" "$build/bin/flumora-content-service" \
  --site content=0 --site microblog=0 --site social=0 --site filmdb=0 --site radio=0
site() { sed -n "s|^listening $1 \(.*\)/\$|\1|p" "$work/content.log"; }
# The ad network: every screen's banner must show an ad for its stop to count.
start "$work/ads.log" "^listening " "$build/bin/flumora-ad-service" --port 0 --ad-port 0
ad_host() { sed -n "s|^$1 http://\(.*\)\$|\1|p" "$work/ads.log" | head -n 1; }

cat >"$work/flumora.conf" <<CONF
[sites]
content = $(site content)
microblog = $(site microblog)
social-web = $(site social)
film-database = $(site filmdb)
radio-directory = $(site radio)
[social]
dialog-base-url = $social/dialog/
graph-base-url = $social/
rest-base-url = $social/method/
login-site-url = $social
[ads]
script-host = $(ad_host listening)
ad-server-host = $(ad_host "ad server")
CONF

unset FLUMORA_RESOURCES_DIR
# Runs a command (the installed program, or something wrapping it) with the
# program's state folders in the work area, on a virtual X server.
installed() {
  env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    GDK_BACKEND=x11 GSK_RENDERER=cairo xvfb-run -a -s "-screen 0 1024x768x24" "$@"
}
status=0
installed strace -e trace=file -o "$work/files" \
  "$work/elsewhere/bin/flumora" --config "$work/flumora.conf" --tour "$work/tour" \
  >"$work/tour.log" 2>&1 || status=$?
pictures=$(find "$work/tour" -name '*.png' | wc -l)
echo "installed tour: exit $status, $pictures pictures"
[[ $status == 0 && $pictures -gt 10 ]] || { tail -n 20 "$work/tour.log"; exit 1; }
# The page processes loaded the installed module: nothing says it is missing.
missing="The page-process module is not in"
modules=("$work"/elsewhere/lib*/flumora/page-process/*.so)
[[ -e ${modules[0]} ]] || { echo "no page-process module installed"; exit 1; }
if grep "$missing" "$work/tour.log"; then exit 1; fi
# Without it the program goes on and says once what that costs.
rm "${modules[@]}"
installed timeout 15 "$work/elsewhere/bin/flumora" --config "$work/flumora.conf" \
  >"$work/bare.log" 2>&1 || true
[[ $(grep -c "$missing" "$work/bare.log") == 1 ]] || { echo "module absence not logged once:"; cat "$work/bare.log"; exit 1; }
grep "$missing" "$work/bare.log"
# The resources it read came from beside it, none from the source tree.
grep -q "$work/elsewhere/share/$id/resources/streaming-help.txt" "$work/files"
grep -q "$work/elsewhere/share/$id/resources/fonts" "$work/files"
! grep -q "$(cd "$(dirname "$0")/../.." && pwd)/resources" "$work/files"
