// GNOME Shell 43 and 44: extensions are scripts loaded through imports.
const {Clutter, Gio, Meta} = imports.gi;
const Main = imports.ui.main;

