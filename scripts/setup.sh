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

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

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
    summary=()
    if ctest --test-dir "$build" --output-on-failure -j2; then
      summary+=("ctest: passed")
    else
      status=1
      summary+=("ctest: FAILED")
      failed_list="$build/Testing/Temporary/LastTestsFailed.log"
      [ -f "$failed_list" ] && while read -r line; do summary+=("  $line"); done <"$failed_list"
    fi
    # Extra test stages (sanitizer and fuzz builds) live beside this script.
    for stage in "$here"/scripts/test-*.sh; do
      [ -e "$stage" ] || continue
      echo "== $(basename "$stage")"
      if bash "$stage"; then
        summary+=("$(basename "$stage"): passed")
      else
        status=1
        summary+=("$(basename "$stage"): FAILED")
      fi
    done
    # The verdict comes last, so that the end of a long log says what failed.
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    exit $status
    ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac
