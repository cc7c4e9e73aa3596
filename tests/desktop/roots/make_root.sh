#!/usr/bin/env bash
# Makes a Debian 13 root for a test desktop from the package list NAME.packages
# beside this script, and prints its path. A root is made once and kept in a cache keyed by its package list:
# a machine that has it reuses it.
#
# usage: make_root.sh NAME
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
name="${1:?usage: make_root.sh NAME}"
list="$here/$name.packages"
suite=trixie

packages=$(grep -v '^#' "$list" | paste -sd, -)
key=$(printf '%s %s' "$suite" "$packages" | sha256sum | cut -c1-16)
cache="${KELVO_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvo-roots}"
root="$cache/$name-$key"
if [ -e "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

# The mirror of the machine's own apt sources: its archive keyring has the keys.
mirror=$( (grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}';
           grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}') | grep -v security | head -n1 || true)
mirror="${mirror:-http://deb.debian.org/debian}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
mkdir -p "$cache"
partial="$root.partial"
$sudo rm -rf "$partial"
echo "make_root: building $name from $mirror (several minutes, once)" >&2
$sudo mmdebstrap --quiet --variant=apt --aptopt='APT::Install-Recommends "false"' --include="$packages" \
  "$suite" "$partial" "deb $mirror $suite main" >&2
$sudo touch "$partial/.complete"
$sudo mv "$partial" "$root"
# Older roots of this name are left from earlier package lists.
find "$cache" -maxdepth 1 -name "$name-*" ! -name "$name-$key" ! -name '*.partial' -exec $sudo rm -rf {} + 2>/dev/null || true
echo "$root"
