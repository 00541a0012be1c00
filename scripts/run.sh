#!/usr/bin/env bash
# Runs the application against the stand-in services on loopback.
#
#   scripts/run.sh run    the application in a window; without a display
#                         (no DISPLAY, no WAYLAND_DISPLAY) it takes the tour
#                         on a virtual X server instead
#   scripts/run.sh tour   the tour: every screen opened in turn, a picture of
#                         each saved into a folder it prints, then it exits
#
# FLUMORA_SIZE=WIDTHxHEIGHT opens the window at that size in points, to try
# the phone's layout on a desktop: FLUMORA_SIZE=360x720 make run (a phone in
# portrait), FLUMORA_SIZE=720x360 make tour (in landscape). The layout is
# worked out from the window's size each time it changes, so resizing the
# window by hand shows the same. GDK_BACKEND=wayland runs it as a native
# Wayland client where the desktop is a Wayland one. FLUMORA_TEXT_SCALE=1.5
# draws text as a desktop's text-scaling factor of 1.5 would.
#   scripts/run.sh soak   the soak: the screens walked in a loop for
#                         SOAK_MINUTES (default 20) on a virtual X server,
#                         banners refreshing at the loader's floor, measured
#                         every minute (scripts/soak.py); a fresh state each
#                         time and ports of its own
#
# Expects a build in build/ (make run and make tour see to it). Everything it
# starts stops when it ends; its state (the services' certificates, the
# application's settings, cookies and outbox) stays under build/run-state/
# (build/soak-state/ for the soak).
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bin=$build/bin
state=$build/run-state
if [[ $mode == soak ]]; then
  state=$build/soak-state
  rm -rf "$state"
fi
social_state=$state/social-service

# The fixed ports the application's defaults name; the soak takes free ones
# so that it can run beside a demo or the tests.
port() {
  if [[ $mode == soak ]]; then echo 0; else echo "$1"; fi
}

for program in flumora flumora-content-service flumora-social-service flumora-ad-service \
  flumora-mail-service; do
  if [[ ! -x $bin/$program ]]; then
    echo "run.sh: $bin/$program is missing: build first (make run does)" >&2
    exit 1
  fi
done
mkdir -p "$state" "$social_state"

pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Starts a service in the background and waits (at most 20 s) until its log
# shows `ready_line`.
start_service() {
  local name=$1 ready_line=$2 log=$state/$1.log
  shift 2
  # Emptied here, before the service starts: the background job's own
  # redirection could come after the first look below and leave it reading
  # the previous run's ready line (and its address) before the file empties.
  : >"$log"
  "$@" >>"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    if grep -q "$ready_line" "$log"; then
      return 0
    fi
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "run.sh: $name did not start; its log ($log):" >&2
  cat "$log" >&2
  exit 1
}

# Web views trust the stand-ins' authority (FLUMORA_EXTRA_CA) for the pages
# they load, but not yet for scripts a page pulls from another https origin:
# the Like button's page pulls its script from the social network, so the demo
# serves the social network over plain http unless FLUMORA_RUN_TLS=1. The
# microblog page is served over https, as configured by default.
tls=${FLUMORA_RUN_TLS:-0}
social_args=(--port "$(port 47801)" --state-dir "$social_state")
if [[ $tls == 0 ]]; then
  social_args+=(--http)
fi
start_service social-service "^listening " "$bin/flumora-social-service" "${social_args[@]}"
social_origin=$(sed -n 's/^listening //p' "$state/social-service.log" | head -n 1)
# The https microblog page uses the social service's certificate, made for
# 127.0.0.1 by the authority the application is told to trust.
start_service content-service "^ready" "$bin/flumora-content-service" \
  --tls-cert "$social_state/server.pem" --tls-key "$social_state/server-key.pem" \
  --site "content=$(port 47810)" --site "microblog=$(port 47811):tls" \
  --site "social=$(port 47812)" --site "filmdb=$(port 47813)" --site "radio=$(port 47814)"
site() {
  sed -n "s|^listening $1 \(.*[^/]\)/*\$|\1|p" "$state/content-service.log" | head -n 1
}
# The ad network on the ports the application's ad settings default to. The
# soak has its banners refresh as often as the loader allows: the ads ask
# for a second, the loader's floor (SOAK_REFRESH_FLOOR) decides.
ad_args=(--port "$(port 47820)" --ad-port "$(port 47821)")
if [[ $mode == soak ]]; then
  ad_args+=(--refresh 1)
fi
start_service ad-service "^listening " "$bin/flumora-ad-service" "${ad_args[@]}"
ad_script_host=$(sed -n 's|^listening http://||p' "$state/ad-service.log" | head -n 1)
ad_server_host=$(sed -n 's|^ad server http://||p' "$state/ad-service.log" | head -n 1)
echo "stand-ins: social network $social_origin (log in with any e-mail and the password demo)," \
  "content sites $(site content) to $(site radio), ad network $ad_script_host (script)" \
  "and $ad_server_host (ads)"

# Feedback mail leaves through a real SMTP server on loopback (STARTTLS and a
# login), which delivers into a Maildir folder.
mail_state=$state/mail-service
mail_box=$state/delivered-mail
start_service mail-service "^listening " "$bin/flumora-mail-service" --port "$(port 47830)" \
  --state-dir "$mail_state" --maildir "$mail_box" --user demo --password demo \
  --tls-cert "$social_state/server.pem" --tls-key "$social_state/server-key.pem"
mail_origin=$(sed -n 's/^listening //p' "$state/mail-service.log" | head -n 1)
echo "mail server: $mail_origin; the mail it accepts lands in $mail_box/new"

export FLUMORA_EXTRA_CA=$social_state/ca.pem
# The demo keeps its settings, cookies and outbox apart from the user's own.
export XDG_CONFIG_HOME=$state/config XDG_DATA_HOME=$state/data XDG_CACHE_HOME=$state/cache
config_dir=$XDG_CONFIG_HOME/org.flumora.Flumora
mkdir -p "$config_dir"
cat >"$config_dir/flumora.conf" <<EOF
# Written by scripts/run.sh for the stand-in services.
[sites]
content = $(site content)
microblog = $(site microblog)
social-web = $(site social)
film-database = $(site filmdb)
radio-directory = $(site radio)
[social]
dialog-base-url = $social_origin/dialog/
graph-base-url = $social_origin/
rest-base-url = $social_origin/method/
login-site-url = $social_origin
[ads]
script-host = $ad_script_host
ad-server-host = $ad_server_host
$([[ $mode == soak ]] && echo "refresh-floor = ${SOAK_REFRESH_FLOOR:-5}")
[mail]
server = $mail_origin
user = demo
sender = demo@flumora.example
password-command = printf demo
EOF
echo "application data: $XDG_DATA_HOME/org.flumora.Flumora"

size_args=()
if [[ -n ${FLUMORA_SIZE:-} ]]; then
  size_args=(--size "$FLUMORA_SIZE")
fi
if [[ -n ${FLUMORA_TEXT_SCALE:-} ]]; then
  size_args+=(--text-scale "$FLUMORA_TEXT_SCALE")
fi

headless=0
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  headless=1
fi

if [[ $mode == run && $headless == 0 ]]; then
  status=0
  "$bin/flumora" "${size_args[@]}" || status=$?
  exit $status
fi

if [[ $mode == soak ]]; then
  status=0
  # A session bus of its own, as a desktop session has (the toolkit and the
  # web engine look for it and for the accessibility bus it starts).
  dbus-run-session -- /usr/bin/python3 "$root/scripts/soak.py" --minutes "${SOAK_MINUTES:-20}" \
    --click-every "${SOAK_CLICK_MINUTES:-3}" --report-dir "$build/soak" \
    --caches "$XDG_CACHE_HOME/org.flumora.Flumora" -- "$bin/flumora" || status=$?
  exit $status
fi

if [[ $mode != run && $mode != tour ]]; then
  echo "usage: $0 run|tour|soak" >&2
  exit 2
fi

folder=$build/tour/$(date +%Y%m%d-%H%M%S)
mkdir -p "$folder"
status=0
if [[ $headless == 1 ]]; then
  echo "no display: taking the tour on a virtual X server"
  GDK_BACKEND=x11 GSK_RENDERER=cairo \
    xvfb-run -a -s "-screen 0 1024x768x24" "$bin/flumora" --tour "$folder" "${size_args[@]}" ||
    status=$?
else
  "$bin/flumora" --tour "$folder" "${size_args[@]}" || status=$?
fi
echo "tour pictures: $folder"
exit $status
