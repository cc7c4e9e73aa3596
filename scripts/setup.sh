#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build and the tests need,
# and any named as arguments (benchmark references), only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libsimdjson-dev libicu-dev libssl-dev libturbojpeg0-dev libswscale-dev libical-dev
  libecal2.0-dev libebook1.2-dev evolution-data-server
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxext-dev libxcomposite-dev libxres-dev libxrandr-dev libxss-dev libxtst-dev libatspi2.0-dev libglib2.0-dev
  xvfb openbox dbus at-spi2-core xdotool x11-utils x11-xserver-utils libglib2.0-bin python3-gi gir1.2-atspi-2.0
  libgtk-3-dev gtk-3-examples
  libpipewire-0.3-dev libwayland-dev libxkbcommon-dev mutter gnome-shell gjs pipewire pipewire-bin wireplumber libgl1-mesa-dri dconf-gsettings-backend
  mmdebstrap bubblewrap
  firefox-esr libreoffice-writer libreoffice-gtk3 featherpad qt6ct qt6-qpa-plugins gnome-text-editor gnome-calculator
  python3 time chromium khal radicale vdirsyncer todoman python3-icalendar
  dpkg-dev file lintian
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
