#!/bin/sh
# Whether gjs parses the extension for GNOME Shell 45 and later as a module.
# Outside the shell its imports of the shell's own modules cannot resolve:
# that error comes only after the whole module has been parsed.
out=$(gjs -m "$1" 2>&1)
if printf '%s' "$out" | grep -q "SyntaxError"; then
  printf '%s\n' "$out"
  exit 1
fi
printf '%s' "$out" | grep -q "Unable to load file from: resource:///org/gnome/shell/"
