#!/bin/sh
# Installs the build into a scratch prefix whose name has a blank in it, then runs the
# installed pevcli and pevpm on the installed sample and checks the desktop entry.
set -eu
build=$1
scratch=$(mktemp -d /tmp/pvinstallXXXXXX)
trap 'kill "$viewer" 2>/dev/null || true; rm -rf "$scratch"' EXIT
viewer=
prefix="$scratch/the prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for prog in pevpm pevcli; do
  [ -x "$prefix/bin/$prog" ] || fail "$prog is not installed in bin"
done
[ -f "$prefix/lib/pevola/pstotxt2.so" ] || fail "the text filter module is not installed"
[ -f "$prefix/lib/pevola/printer.ini" ] || fail "the printer list is not installed"
sample="$prefix/share/pevola/samples/welcome.ps"
[ -f "$sample" ] || fail "the sample is not installed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/pevola.svg" ] || fail "no scalable icon"

# The installed command renders the sample's first page from another directory.
cd "$scratch"
"$prefix/bin/pevcli" render "$sample" 1 page.png --dpi 50
head -c 8 page.png | od -An -c | grep -q 'P   N   G' || fail "pevcli render wrote no PNG"
[ "$(wc -c <page.png)" -gt 2000 ] || fail "the rendered page is empty"

# The installed viewer opens the sample and shows its page (a picture of the window once the
# page is up), with settings of its own.
export XDG_CONFIG_HOME="$scratch/config" HOME="$scratch" QT_QPA_PLATFORM=offscreen
# Configured already, so that the first-start wizard does not come first.
mkdir -p "$XDG_CONFIG_HOME/pevola"
printf '[Options]\nVersion=2.9\nConfigured=1\n' >"$XDG_CONFIG_HOME/pevola/pevpm.ini"
PEVOLA_SCREENSHOT="$scratch/window.png" "$prefix/bin/pevpm" "$sample" >viewer.log 2>&1 &
viewer=$!
i=0
while [ ! -s "$scratch/window.png" ] && [ $i -lt 300 ]; do
  kill -0 "$viewer" 2>/dev/null || { cat viewer.log >&2; fail "pevpm ended early"; }
  sleep 0.1
  i=$((i + 1))
done
[ -s "$scratch/window.png" ] || { cat viewer.log >&2; fail "pevpm showed no page"; }
kill "$viewer"
wait "$viewer" 2>/dev/null || true
viewer=

entry="$prefix/share/applications/pevola.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx "Exec=\"$prefix/bin/pevpm\" %f" "$entry" || fail "Exec does not name the installed pevpm"
for type in application/postscript image/x-eps application/pdf application/x-gzpostscript; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "the entry does not offer $type"
done
grep -qx "Icon=pevola" "$entry" || fail "the entry does not name the icon"
echo "installed programs run"
