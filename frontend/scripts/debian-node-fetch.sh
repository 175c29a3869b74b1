#!/usr/bin/env bash
# Fetches Debian 12's own Node.js into FOLDER without installing it: the packages are downloaded with
# `apt-get download` into FOLDER/debs and unpacked into FOLDER/root. Every package comes from an archive
# whose origin apt reports as Debian, whatever else the machine's sources offer.
#
#   debian-node-fetch.sh FOLDER    (FOLDER: an empty folder of the caller's own)
set -uo pipefail

fail() {
  echo "Debian Node.js: $1" >&2
  exit 1
}

{ [ $# -eq 1 ] && [ -d "$1" ]; } || fail "usage: debian-node-fetch.sh FOLDER"
work=$1

as_root=()
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && as_root=(sudo)

# The package files whose release apt reports with o=Debian, as "URL SUITE ARCH" the way `apt-cache policy`
# writes them.
debian_sources() {
  apt-cache policy | awk '
    /^ *-?[0-9]+ / { source = $2 " " $3 " " $4; next }
    /^ +release / && /[ ,]o=Debian(,|$)/ { print source }'
}

# "PACKAGE VERSION" for each package named: the newest version that such a source carries (apt lists
# versions newest first).
debian_versions() {
  apt-cache policy "$@" | awk '
    NR == FNR { debian[$0] = 1; next }
    /^[^ ].*:$/ { package = substr($0, 1, length($0) - 1); done = 0; next }
    /^ +(\*\*\* )?[^ ]+ -?[0-9]+$/ { version = $(NF - 1); next }
    !done && NF >= 5 && ($2 " " $3 " " $4) in debian { print package, version; done = 1 }' <(printf '%s\n' "$sources") -
}

sources=$(debian_sources)
version=$(debian_versions nodejs | awk '{ print $2 }')
if [ -z "$version" ]; then
  # No package lists yet on this machine.
  "${as_root[@]}" apt-get update -q >/dev/null
  sources=$(debian_sources)
  version=$(debian_versions nodejs | awk '{ print $2 }')
fi
[ -n "$version" ] || fail "apt knows no nodejs from a Debian archive (run apt-get update)"

# Node, its libnode and the modules it loads from /usr/share/nodejs are always fetched, so the unpacked
# node runs with its own files whatever Node the machine has; the shared libraries beneath them come from the
# machine where it has them. npm is not needed: the machine's npm installed the packages.
needed=()
while read -r p; do
  case "$p" in
    nodejs | libnode* | node-*) ;;
    *) dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue ;;
  esac
  needed+=("$p")
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances "nodejs=$version" | grep -v '^[ <]' | sort -u)
wanted=()
while read -r p v; do
  # nodejs and libnode are one build: the same version for both.
  case "$p" in nodejs | libnode*) v=$version ;; esac
  wanted+=("$p=$v")
done < <(debian_versions "${needed[@]}")
[ ${#wanted[@]} -eq ${#needed[@]} ] || fail "apt does not know all of ${needed[*]} from a Debian archive"

# The download folder is writable by this user alone; as root it belongs to apt's sandbox user, which
# fetches the files.
mkdir -m 700 "$work/debs" "$work/root" || fail "cannot make the folders in $work"
if [ "$(id -u)" -eq 0 ] && id -u _apt >/dev/null 2>&1; then
  chmod 755 "$work"
  chown _apt:root "$work/debs" || fail "cannot give $work/debs to _apt"
fi

# Only the files apt names for these packages are unpacked, never whatever else lies in the folder.
mapfile -t files < <(cd "$work/debs" && apt-get download --print-uris "${wanted[@]}" | awk '{ print $2 }')
[ ${#files[@]} -gt 0 ] || fail "apt-get download names no files for ${wanted[*]}"
(cd "$work/debs" && apt-get download -q "${wanted[@]}" >/dev/null) || fail "apt-get download ${wanted[*]} failed"
for f in "${files[@]}"; do
  case "$f" in */* | .* | "") fail "apt-get download named the file \"$f\"" ;; esac
  dpkg-deb -x "$work/debs/$f" "$work/root" || fail "dpkg-deb -x $f failed"
done
lib=$(find "$work/root" -name 'libnode.so.*' -printf '%h\n' -quit)
{ [ -x "$work/root/usr/bin/node" ] && [ -n "$lib" ]; } || fail "the unpacked nodejs has no node or libnode"
