#!/bin/sh
# Starts one of the real apps the apps test drives, with what each needs on a
# fresh headless desktop (GNOME's own apps inside the desktop's root where it has one): usage: start.sh firefox|chromium|chromium-plain|writer|featherpad|qt6ct|text-editor|calculator
set -e
here=$(cd "$(dirname "$0")" && pwd)
own="$KELVO_TEST_DESKTOP/$1"
mkdir -p "$own"
# Settings, drafts and caches of the test's own, so that every run starts the same.
export XDG_CONFIG_HOME="$own/config" XDG_DATA_HOME="$own/data" XDG_CACHE_HOME="$own/cache"
case "$1" in
  firefox)
    cp "$here/firefox-user.js" "$own/user.js"
    exec firefox-esr --class KelvoFox --no-remote -profile "$own" --width 900 --height 700 "file://$here/page.html" ;;
  chromium)
    # Its own password store: with a keyring on the session bus, Chromium asks
    # for the keyring's password at start, and that prompt turns secure input on.
    exec chromium --class=KelvoChrome --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync --force-renderer-accessibility --password-store=basic \
      --user-data-dir="$own" \
      --window-position=980,40 --window-size=900,700 "file://$here/page.html" ;;
  chromium-plain)
    # As every app built on the engine starts: without its accessibility.
    exec chromium --class=KelvoChromePlain --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync --password-store=basic --user-data-dir="$own" \
      --window-position=40,40 --window-size=600,400 "file://$here/page.html" ;;
  writer)
    SAL_USE_VCLPLUGIN=gtk3 exec libreoffice --writer --norestore --nologo "-env:UserInstallation=file://$own" ;;
  featherpad) exec featherpad ;;
  qt6ct) exec qt6ct ;;
  text-editor) exec ${KELVO_TEST_DESKTOP_IN_ROOT:-} gnome-text-editor --standalone ;;
  calculator) exec ${KELVO_TEST_DESKTOP_IN_ROOT:-} gnome-calculator ;;
  *) echo "start.sh: no app $1" >&2; exit 2 ;;
esac
