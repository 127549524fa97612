#!/usr/bin/env bash
# Refreshes the built-in Unicode 17.0.0 data files and the conformance test files under quor/ from
# Debian's unicode-data package and checks them against the pinned sums in quor/UNICODE-SHA256SUMS.
# The build and CI never run this: the files are committed, because rolling suites drop old versions.
# The build never reads the machine's own /usr/share/unicode (Debian 12 has Unicode 15.0.0).
#
#   tools/fetch-unicode.sh          fetch, check, and copy into quor/ (as root: apt-get)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/tools/apt-local.sh"
dest=$top/quor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TN_UNICODE_DATA_VERSION=17.0.0-2
deb=$(tn_apt_download forky unicode-data "$TN_UNICODE_DATA_VERSION" "$work")
dpkg-deb -x "$deb" "$work/x"
ucd=$work/x/usr/share/unicode

# Where each file goes (beside the package that reads it), and where it comes from in the package.
files=(
  "bidi/data/DerivedBidiClass-17.0.0.txt              extracted/DerivedBidiClass.txt"
  "bidi/data/BidiMirroring-17.0.0.txt                 BidiMirroring.txt"
  "itemize/data/Scripts-17.0.0.txt                    Scripts.txt"
  "itemize/data/GraphemeBreakProperty-17.0.0.txt      auxiliary/GraphemeBreakProperty.txt"
  "itemize/data/emoji-data-17.0.txt                   emoji/emoji-data.txt"
  "itemize/data/DerivedCoreProperties-17.0.0.txt      DerivedCoreProperties.txt"
  "linebreak/data/LineBreak-17.0.0.txt                LineBreak.txt"
  "shape/data/DerivedJoiningType-17.0.0.txt           extracted/DerivedJoiningType.txt"
  "shape/data/IndicSyllabicCategory-17.0.0.txt        IndicSyllabicCategory.txt"
  "shape/data/IndicPositionalCategory-17.0.0.txt      IndicPositionalCategory.txt"
  "itemize/tests/data/GraphemeBreakTest-17.0.0.txt    auxiliary/GraphemeBreakTest.txt"
  "bidi/tests/data/BidiTest-17.0.0.txt                BidiTest.txt"
  "bidi/tests/data/BidiCharacterTest-17.0.0.txt       BidiCharacterTest.txt"
  "linebreak/tests/data/LineBreakTest-17.0.0.txt      auxiliary/LineBreakTest.txt"
)
out=$work/out
for entry in "${files[@]}"; do
  read -r to from <<<"$entry"
  [ -f "$ucd/$from" ] || { echo "fetch-unicode: $from is missing from unicode-data $TN_UNICODE_DATA_VERSION" >&2; exit 1; }
  mkdir -p "$(dirname "$out/$to")"
  cp "$ucd/$from" "$out/$to"
done
tn_check_sums "$dest/UNICODE-SHA256SUMS" "$out"
cp -r "$out"/. "$dest/"
echo "fetch-unicode: the Unicode files under quor/ are up to date" >&2
