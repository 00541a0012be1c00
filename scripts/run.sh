#!/usr/bin/env bash
# Runs the application against the stand-in services on loopback.
#
#   scripts/run.sh run    the application in a window; without a display
#                         (no DISPLAY, no WAYLAND_DISPLAY) it takes the tour
#                         on a virtual X server instead
#   scripts/run.sh tour   the tour: every screen opened in turn, a picture of
#                         each saved into a folder it prints, then it exits
#
# Expects a build in build/ (make run and make tour see to it). Everything it
# starts stops when it ends; its state (the services' certificates, the
# application's settings, cookies and outbox) stays under build/run-state/.
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bin=$build/bin
state=$build/run-state
social_state=$state/social-service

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
  "$@" >"$log" 2>&1 &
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
social_args=(--port 47801 --state-dir "$social_state")
if [[ $tls == 0 ]]; then
  social_args+=(--http)
fi
start_service social-service "^listening " "$bin/flumora-social-service" "${social_args[@]}"
social_origin=$(sed -n 's/^listening //p' "$state/social-service.log" | head -n 1)
# The https microblog page uses the social service's certificate, made for
# 127.0.0.1 by the authority the application is told to trust.
microblog_site=microblog=47811:tls microblog_scheme=https
start_service content-service "^ready" "$bin/flumora-content-service" \
  --tls-cert "$social_state/server.pem" --tls-key "$social_state/server-key.pem" \
  --site content=47810 --site "$microblog_site" --site social=47812 --site filmdb=47813 --site radio=47814
# The ad network on the ports the application's ad settings default to.
start_service ad-service "^listening " "$bin/flumora-ad-service" --port 47820 --ad-port 47821
echo "stand-ins: social network $social_origin (log in with any e-mail and the password demo)," \
  "content sites on ports 47810-47814, ad network on ports 47820 (script) and 47821 (ads)"

# Feedback mail leaves through a real SMTP server on loopback (STARTTLS and a
# login), which delivers into a Maildir folder.
mail_state=$state/mail-service
mail_box=$state/delivered-mail
start_service mail-service "^listening " "$bin/flumora-mail-service" --port 47830 \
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
microblog = $microblog_scheme://127.0.0.1:47811
[social]
dialog-base-url = $social_origin/dialog/
graph-base-url = $social_origin/
rest-base-url = $social_origin/method/
login-site-url = $social_origin
[ads]
script-host = 127.0.0.1:47820
ad-server-host = 127.0.0.1:47821
[mail]
server = $mail_origin
user = demo
sender = demo@flumora.example
password-command = printf demo
EOF
echo "application data: $XDG_DATA_HOME/org.flumora.Flumora"

headless=0
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  headless=1
fi

if [[ $mode == run && $headless == 0 ]]; then
  status=0
  "$bin/flumora" || status=$?
  exit $status
fi

if [[ $mode != run && $mode != tour ]]; then
  echo "usage: $0 run|tour" >&2
  exit 2
fi

folder=$build/tour/$(date +%Y%m%d-%H%M%S)
mkdir -p "$folder"
status=0
if [[ $headless == 1 ]]; then
  echo "no display: taking the tour on a virtual X server"
  GDK_BACKEND=x11 GSK_RENDERER=cairo \
    xvfb-run -a -s "-screen 0 1024x768x24" "$bin/flumora" --tour "$folder" || status=$?
else
  "$bin/flumora" --tour "$folder" || status=$?
fi
echo "tour pictures: $folder"
exit $status
