#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Idempotent: when every package is already present it only asks dpkg (and
# checks that the comma-decimal locale exists) and exits.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev nlohmann-json3-dev
  libsimdjson-dev  # the JSON benchmark's ceiling; never linked into the product
  # platform layer
  libglib2.0-dev libsoup-3.0-dev glib-networking libssl-dev libplist-dev
  libgtk-4-dev libwebkitgtk-6.0-dev
  # mail: SMTP, the keyring; a real SMTP server on loopback for tests and the demo
  libcurl4-openssl-dev libsecret-1-dev python3-aiosmtpd
  # the audio route from the sound server
  libpulse-dev
  # headless runs of the application and its end-to-end tests
  xvfb xauth
  # a session bus with the accessibility bus, a reader of the accessible tree,
  # and the soak's clicks, as a person's pointer would give them
  dbus dbus-bin dbus-daemon at-spi2-core python3-pyatspi xdotool
  # which files the installed program reads, in the install test
  strace
  # a desktop's session bus started on demand, as the benchmarks meet it
  dbus-x11
  # a language whose numbers use a decimal comma, for the tests that read and
  # write numbers as text
  locales
  # a small Wayland compositor with a touch seat for the phone tests, and its pictures
  libwlroots-dev libxkbcommon-dev libpixman-1-dev wayland-protocols grim
  # the banner library's introspection data, its VAPI and its manual; the
  # Python sample host
  gobject-introspection libgirepository1.0-dev gir1.2-gtk-4.0 python3-gi valac gi-docgen
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# German writes 3,5 for 3.5: the tests run number formatting under it.
comma_locale=de_DE.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale $comma_locale"
  grep -qx "$comma_locale UTF-8" /etc/locale.gen 2>/dev/null ||
    echo "$comma_locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen "$comma_locale" >/dev/null
fi
