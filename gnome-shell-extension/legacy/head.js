// GNOME Shell 43 and 44: extensions are scripts loaded through imports.
const {Clutter, Gio, GLib, Meta} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;

