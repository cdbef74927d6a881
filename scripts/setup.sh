#!/usr/bin/env bash
# Pevola set-up on Debian 12: installs what the build and the tests need (skipping what is
# there), builds, then either starts the viewer on the shipped sample or runs every test.
#   scripts/setup.sh run    install, build, open the sample document in the viewer
#   scripts/setup.sh test   install, build, run all tests (non-zero exit on any failure)
#   scripts/setup.sh build  install and build only
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-run}
build=${PEVOLA_BUILD:-$here/build}

packages=(
  build-essential cmake pkg-config git ccache locales
  qt6-base-dev libgl-dev
  libgs-dev libgs10 ghostscript zlib1g-dev
  libgtest-dev
  clang libclang-rt-14-dev
  groff gnuplot-nox poppler-utils enscript netpbm
  cups cups-client libcups2-dev psutils
  libtiff-tools imagemagick libwmf-bin python3-matplotlib libcairo2
  texlive-latex-base
  xvfb xauth xdotool x11-apps desktop-file-utils
  adwaita-icon-theme fonts-dejavu-core
  libcanberra-dev sound-theme-freedesktop
  libzip-dev
  qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# One compiler cache for every build on the machine (this one, the sanitizer and fuzz builds,
# other checkouts, CI's fresh clones): ccache's own place unless CCACHE_DIR names another.
# The build makes paths inside the checkout relative and leaves the build directory out of
# the hash (CMakeLists.txt), so all of them hit the same entries.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}

# Each stage's seconds, for the summary.
now() { date +%s; }
took() { local s=$(( $(now) - $1 )); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

started=$(now)
build_started=$(now)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
build_took=$(took "$build_started")

case "$mode" in
  build) ;;
  run)
    sample="$here/resources/samples/welcome.ps"
    if [ -x "$build/bin/pevpm" ]; then
      # Preconfigured for the system's Ghostscript: the first start opens the sample.
      [ -e "$build/bin/pevpm.ini" ] ||
        "$build/bin/pevpm" --write-configured "$build/bin/pevpm.ini" || true
      exec "$build/bin/pevpm" "$sample"
    else
      exec "$build/bin/pevcli" dsc "$sample"
    fi
    ;;
  test)
    status=0
    summary=("build: done in $build_took")
    stage_started=$(now)
    if ctest --test-dir "$build" --output-on-failure -j2; then
      summary+=("ctest: passed in $(took "$stage_started")")
    else
      status=1
      summary+=("ctest: FAILED in $(took "$stage_started")")
      failed_list="$build/Testing/Temporary/LastTestsFailed.log"
      [ -f "$failed_list" ] && while read -r line; do summary+=("  $line"); done <"$failed_list"
    fi
    # Extra test stages (sanitizer and fuzz builds) live beside this script.
    # Each stage adds its own parts (its build, its tests) under its line.
    PEVOLA_STAGE_NOTES=$(mktemp "${TMPDIR:-/tmp}/pevstagesXXXXXX")
    export PEVOLA_STAGE_NOTES
    for stage in "$here"/scripts/test-*.sh; do
      [ -e "$stage" ] || continue
      echo "== $(basename "$stage")"
      stage_started=$(now)
      : >"$PEVOLA_STAGE_NOTES"
      if bash "$stage"; then
        summary+=("$(basename "$stage"): passed in $(took "$stage_started")")
      else
        status=1
        summary+=("$(basename "$stage"): FAILED in $(took "$stage_started")")
      fi
      while read -r line; do summary+=("  $line"); done <"$PEVOLA_STAGE_NOTES"
    done
    rm -f "$PEVOLA_STAGE_NOTES"
    summary+=("all: $(took "$started")")
    # The verdict comes last, so that the end of a long log says what failed.
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    exit $status
    ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac
