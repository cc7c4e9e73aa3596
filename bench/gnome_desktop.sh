# The test desktop's options for a GNOME version (sourced by the desktop
# benchmarks): the extension of its generation, and for 48 its Debian root.
gnome_desktop() {
  if [ "$1" = 43 ]; then echo "--gnome build/default/gnome-shell-extension/legacy/windows@kelvo.app"
  else echo "--gnome build/default/gnome-shell-extension/modules/windows@kelvo.app --root gnome-48"; fi
}
