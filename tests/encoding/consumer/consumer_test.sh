#!/usr/bin/env bash
# Installs the JSON library from the build tree into a temporary prefix and
# uses it as a stranger would: a program built once with find_package and
# once with pkg-config, run on a good file and on a bad one; the shared
# library's dependencies; the installed tools and manual pages.
#   consumer_test.sh <build dir> <this directory> <C++ compiler> <cmake>
set -euo pipefail
build=$1 here=$2 cxx=$3 cmake=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" --component flumora-json >/dev/null
prefix=$work/prefix
lib=$(dirname "$(find "$prefix" -name 'libflumora-json-1.so.0' | head -n1)")
[ -n "$lib" ] && [ -d "$lib" ] || fail "libflumora-json-1.so.0 not installed"
[ -f "$lib/libflumora-json-1.a" ] || fail "static library not installed"
[ -f "$prefix/include/flumora-json-1/encoding/json.h" ] || fail "headers not installed"
[ ! -e "$prefix/include/flumora-json-1/encoding/ad_json.h" ] || fail "the ad system's header installed"

printf '{"name":"Ann","age":41,"tags":["a",1.50,null],"ok":true}' >"$work/good.json"
printf '{\n  "a": [1, 2,\n  x]\n}' >"$work/bad.json"
expected_good='{
  "age" : 41,
  "name" : "Ann",
  "ok" : true,
  "tags" : [
    "a",
    1.5,
    null
  ]
}
bmFtZQ==
YWdl
dGFncw==
b2s='
expected_bad='error 3 at byte 18: Object value expected for key: a'

check() {  # <program> <how it was built>
  local out status
  out=$("$1" "$work/good.json" 2>"$work/err") || fail "$2: exit status $? on the good file"
  [ "$out" = "$expected_good" ] || fail "$2: good file printed:"$'\n'"$out"
  [ ! -s "$work/err" ] || fail "$2: wrote to standard error: $(cat "$work/err")"
  status=0
  out=$("$1" "$work/bad.json" 2>"$work/err") || status=$?
  [ "$status" = 1 ] || fail "$2: exit status $status on the bad file"
  [ "$out" = "$expected_bad" ] || fail "$2: bad file printed: $out"
  # The library itself says nothing; the error came back as an object.
  [ ! -s "$work/err" ] || fail "$2: the library wrote to standard error: $(cat "$work/err")"
  echo "ok: $2"
}

# With find_package.
"$cmake" -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_RPATH="$lib" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "find_package(FlumoraJson 1) did not configure"; }
"$cmake" --build "$work/cmake-build" >"$work/log" 2>&1 || { cat "$work/log"; fail "find_package build"; }
check "$work/cmake-build/consumer" "find_package"
readelf -d "$work/cmake-build/consumer" | grep -q 'NEEDED.*libflumora-json-1.so.0' ||
  fail "FlumoraJson::json did not link the shared library"

# A request for another major version must not find it.
if "$cmake" -S "$here" -B "$work/cmake-v2" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DFLUMORA_JSON_WANT=2 >/dev/null 2>&1; then
  fail "find_package(FlumoraJson 2) succeeded"
fi

# With pkg-config.
export PKG_CONFIG_PATH="$lib/pkgconfig"
flags=$(pkg-config --cflags --libs flumora-json-1) || fail "pkg-config does not know flumora-json-1"
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$here/main.cpp" -o "$work/pc-consumer" $flags -Wl,-rpath,"$lib" ||
  fail "pkg-config build"
check "$work/pc-consumer" "pkg-config"

# Nothing but the C and C++ runtimes underneath.
deps=$(ldd "$lib/libflumora-json-1.so.0")
if grep -Ei 'glib|gio-|gobject|soup|plist|libssl|libcrypto|pulse' <<<"$deps"; then
  fail "the shared library depends on the above"
fi
readelf -d "$lib/libflumora-json-1.so.0" | grep -q 'SONAME.*\[libflumora-json-1.so.0\]' ||
  fail "SONAME is not libflumora-json-1.so.0"
echo "ok: ldd lists only the runtimes"

# The tools, with --help and their manual pages.
for tool in qvjson qvbasenc; do
  "$prefix/bin/$tool" --help | grep -q "^usage: $tool" || fail "$tool --help"
  [ -f "$prefix/share/man/man1/$tool.1" ] || fail "no manual page for $tool"
done
[ "$("$prefix/bin/qvjson" --sort-keys "$work/good.json")" = \
  '{"age":41,"name":"Ann","ok":true,"tags":["a",1.5,null]}' ] || fail "installed qvjson"
[ "$(printf hello | "$prefix/bin/qvbasenc")" = "aGVsbG8=" ] || fail "installed qvbasenc"
echo "ok: tools"
