#!/bin/sh
# Compiles the locales the tests run under (German and French, both with a decimal comma)
# into a private directory, for LOCPATH: the machine need not have them installed.
set -eu
out=$1
mkdir -p "$out"
for loc in de_DE fr_FR; do
  [ -f "$out/$loc.UTF-8/LC_NUMERIC" ] && continue
  localedef -c -i "$loc" -f UTF-8 "$out/$loc.UTF-8" || [ -f "$out/$loc.UTF-8/LC_NUMERIC" ]
done
touch "$out/stamp"
