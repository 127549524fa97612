#!/usr/bin/env bash
# Refreshes the built-in fonts in orvel/fonts from Debian's packages and checks them against the
# pinned sums in orvel/fonts/SHA256SUMS. The build and CI never run this: the files are committed,
# because newer suites drop old versions.
#
#   tools/fetch-fonts.sh          fetch, check, and copy into orvel/fonts (as root: apt-get)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/tools/apt-local.sh"
dest=$top/orvel/fonts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TN_INTER_VERSION=4.1+ds-1
inter=$(tn_apt_download trixie fonts-inter "$TN_INTER_VERSION" "$work")
inter_vf=$(tn_apt_download trixie fonts-inter-variable "$TN_INTER_VERSION" "$work")
# The emoji font ships inside Debian 12's own firefox-esr; the package version moves with security
# updates while the font file does not, so only the file's sum is pinned.
(cd "$work" && apt-get -qq download firefox-esr) >&2 || {
  echo "fetch-fonts: firefox-esr cannot be had from the machine's own sources" >&2; exit 1; }
firefox=$(ls "$work"/firefox-esr_*.deb | head -n 1)

for deb in "$inter" "$inter_vf" "$firefox"; do dpkg-deb -x "$deb" "$work/x"; done
out=$work/out
mkdir -p "$out"
cp "$work/x/usr/share/fonts/truetype/inter-vf/InterVariable.ttf" "$out/"
for face in Bold Italic BoldItalic; do cp "$work/x/usr/share/fonts/opentype/inter/Inter-$face.otf" "$out/"; done
cp "$work/x/usr/lib/firefox-esr/fonts/TwemojiMozilla.ttf" "$out/"
tn_check_sums "$dest/SHA256SUMS" "$out"
cp "$out"/* "$dest/"
echo "fetch-fonts: orvel/fonts is up to date (firefox-esr: $(basename "$firefox"))" >&2
