# Sourced by ./dev and the refresh scripts: a project-local apt configuration for a newer Debian suite.
#
# Debian 12 lacks SDL 3, Inter 4.1 and Unicode 17. Those come from newer suites through apt
# configurations of our own under the build cache; the machine's own sources are never changed.
# The archive address is the one the machine's own apt configuration uses, so the project works
# behind whatever mirror the machine is set up with.

# Outside the clone, so that fresh clones (CI) reuse what was fetched and built.
tn_cache_dir() { printf '%s\n' "${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/tolvane"; }

# The Debian archive URI of the machine's own main suite (not its security archive).
tn_apt_mirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the first URI of a stanza of type deb whose suites include a non-security suite.
    uri=$(awk '
      function flush() { if (types ~ /(^| )deb( |$)/ && suites ~ /[a-z]/ && suites !~ /security/ && uris != "" && out == "") { split(uris, u, " "); out = u[1] } types = suites = uris = "" }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      END { flush(); if (out != "") print out }' "$f")
    if [ -n "$uri" ]; then printf '%s\n' "${uri%/}"; return 0; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) !~ /security/) { print $i; exit } }' "$f")
    if [ -n "$uri" ]; then printf '%s\n' "${uri%/}"; return 0; fi
  done
  echo "dev: no Debian archive found in the machine's apt configuration (/etc/apt/sources.list*)" >&2
  return 1
}

# tn_apt_suite SUITE: makes $cache/apt-SUITE and fills TN_APT_OPTS (an array of apt-get options that
# use only it). Updates its lists once per shell.
declare -A tn_apt_suite_updated
tn_apt_suite() {
  local suite=$1 mirror dir
  mirror=$(tn_apt_mirror) || return 1
  dir=$(tn_cache_dir)/apt-$suite
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  cat >"$dir/sources.list.d/$suite.sources" <<EOF
Types: deb deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  TN_APT_OPTS=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$dir/sources.list.d"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o APT::Sandbox::User=root)
  if [ -z "${tn_apt_suite_updated[$suite]:-}" ]; then
    apt-get "${TN_APT_OPTS[@]}" -qq update >&2 || {
      echo "dev: apt-get update of the project-local $suite sources failed" >&2; return 1; }
    tn_apt_suite_updated[$suite]=1
  fi
}

# tn_apt_download SUITE PACKAGE VERSION DIR: downloads PACKAGE_VERSION's .deb from SUITE into DIR
# (apt-get checks it against the signed index) and prints its path.
tn_apt_download() {
  local suite=$1 pkg=$2 version=$3 dir=$4 deb
  tn_apt_suite "$suite" || return 1
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${TN_APT_OPTS[@]}" -qq download "$pkg=$version") >&2 || {
    echo "dev: $pkg=$version cannot be had from $suite" >&2; return 1; }
  deb=$(ls "$dir/${pkg}_"*"_"*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { echo "dev: $pkg=$version: no .deb after the download" >&2; return 1; }
  printf '%s\n' "$deb"
}

# tn_apt_latest SUITE PACKAGE: the candidate version of PACKAGE in SUITE.
tn_apt_latest() {
  tn_apt_suite "$1" || return 1
  apt-cache "${TN_APT_OPTS[@]}" policy "$2" 2>/dev/null | awk '/Candidate:/ { print $2 }'
}

# tn_check_sums LIST DIR: every "SHA256  name" line of LIST matches the file in DIR.
tn_check_sums() {
  local list=$1 dir=$2
  (cd "$dir" && sha256sum --quiet --strict -c "$list") >&2 || {
    echo "dev: files in $dir do not match the pinned SHA-256 sums in $list" >&2; return 1; }
}
