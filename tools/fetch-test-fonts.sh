#!/usr/bin/env bash
# Refreshes the font parser's test fonts in quor/parse/tests/fonts from Debian's packages and checks
# them against the pinned sums in its SHA256SUMS. The build and CI never run this: the files are
# committed, because newer suites drop old versions. The built-in fonts of orvel/fonts are tested
# from there and not copied.
#
#   tools/fetch-test-fonts.sh        fetch, check, and copy into quor/parse/tests/fonts (as root)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/tools/apt-local.sh"
dest=$top/quor/parse/tests/fonts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch() { # SUITE PACKAGE VERSION: unpacks the package into $work/x/PACKAGE
  local deb
  deb=$(tn_apt_download "$1" "$2" "$3" "$work/deb")
  mkdir -p "$work/x/$2"
  dpkg-deb -x "$deb" "$work/x/$2"
}
fetch trixie fonts-inter 4.1+ds-1
fetch trixie fonts-cantarell 0.303.1-4
fetch trixie fonts-adobe-sourcesans3 3.052+dfsg-2
fetch trixie fonts-noto-core 20201225-2
fetch trixie fonts-noto-cjk 1:20240730+repack1-1

out=$work/out
mkdir -p "$out"
x=$work/x
cp "$x/fonts-inter/usr/share/fonts/opentype/inter/Inter-Regular.otf" "$out/"
cp "$(find "$x/fonts-cantarell" -name Cantarell-VF.otf | head -n 1)" "$out/"
cp "$(find "$x/fonts-adobe-sourcesans3" -name SourceSans3-Regular.otf | head -n 1)" "$out/"
for f in NotoSans-Regular NotoNaskhArabic-Regular NotoSansDevanagari-Regular; do
  cp "$(find "$x/fonts-noto-core" -name "$f.ttf" | head -n 1)" "$out/"
done
for p in fonts-inter fonts-cantarell fonts-adobe-sourcesans3 fonts-noto-core fonts-noto-cjk; do
  cp "$x/$p/usr/share/doc/$p/copyright" "$out/COPYRIGHT-$p"
done

# The CID-keyed face: member 0 of the collection (the parser refuses collections), cut down with
# python3-fonttools' subsetter to 16 glyphs from 5 Font DICTs, local Subrs kept.
cjk=$(find "$x/fonts-noto-cjk" -name NotoSansCJK-Regular.ttc | head -n 1)
/usr/bin/python3 "$top/quor/parse/tests/tools/make_cid_subset.py" "$cjk" "$out/NotoSansCJKjp-Subset.otf"

tn_check_sums "$dest/SHA256SUMS" "$out"
cp "$out"/* "$dest/"
echo "fetch-test-fonts: quor/parse/tests/fonts is up to date" >&2
