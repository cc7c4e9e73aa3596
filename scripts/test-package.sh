#!/usr/bin/env bash
# Builds the Debian package from a build directory, checks it with lintian,
# installs it on this machine, checks that the installed helpers answer and
# that Chromium and Firefox reach the installed bridge through the
# system-wide manifests, then purges it and checks that nothing is left.
#
# usage: test-package.sh BUILD_DIR (an optimised build with its tests built)
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
here=$(dirname "$(realpath "$0")")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
libexec=/usr/libexec/kelvo

(cd "$build" && cpack >/dev/null)
package=$(ls "$build"/kelvo-helpers_*.deb)
echo "== $(basename "$package")"
dpkg-deb --field "$package" Depends
dpkg-deb --contents "$package"
echo "== lintian"
lintian --fail-on error,warning "$package"

echo "== installed"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
installed=$(dpkg -L kelvo-helpers)
check() {  # a description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; exit 1; fi
}
answers_ok() {  # a helper, then its request: the answer must be a success
  echo "$2" | env -u KELVO_WORLD -u DISPLAY -u WAYLAND_DISPLAY "$1" | grep -q '"ok":true'
}
check "kelvo-computer answers status" answers_ok "$libexec/kelvo-computer" '{"id":1,"op":"status"}'
check "kelvo-pim answers status" answers_ok "$libexec/kelvo-pim" '{"op":"status"}'
extension_installed() {  # into a home of its own; the shell here is 43, which takes the imports-style extension
  local home extension
  home=$(mktemp -d)
  extension="$home/.local/share/gnome-shell/extensions/windows@kelvo.app"
  HOME=$home GSETTINGS_BACKEND=keyfile "$libexec/install-gnome-extension" >/dev/null &&
    cmp -s "$extension/extension.js" /usr/share/kelvo/gnome-shell-extension/legacy/windows@kelvo.app/extension.js &&
    [ "$(HOME=$home GSETTINGS_BACKEND=keyfile gsettings --schemadir "$extension/schemas" get app.kelvo.windows helpers)" \
      = "['$(readlink -f "$libexec/kelvo-computer")']" ]
  local status=$?
  rm -rf "$home"
  return $status
}
check "install-gnome-extension installs the shell's extension for the user, answering the installed helper alone" extension_installed
for browser in chromium firefox; do
  $sudo python3 "$here/../tests/native-host/browser_test.py" "$browser" "$libexec/kelvo-native-host" \
    "$build/tests/kelvo-test-peer" --installed
done

echo "== purged"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvo-helpers >/dev/null
left=()
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
done <<<"$installed"
for directory in "$libexec" /usr/share/doc/kelvo-helpers; do
  [ -e "$directory" ] && left+=("$directory")
done
check "nothing of the package is left (${#left[@]} left: ${left[*]})" test ${#left[@]} -eq 0
