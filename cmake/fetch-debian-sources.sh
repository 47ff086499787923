#!/usr/bin/env bash
# fetch-debian-sources.sh <dest dir> <source package>...
#
# Fetches and unpacks Debian source packages into <dest dir> with
# `apt-get source`, without touching the machine's apt set-up: the source
# records are derived from the binary records the machine already uses
# (/etc/apt/sources.list and /etc/apt/sources.list.d/*) and kept, with their
# package lists, in a private apt configuration under <dest dir>/apt.
# Needs dpkg-dev (dpkg-source); no root.
set -euo pipefail

dest="$1"
shift
mkdir -p "$dest/apt/lists/partial" "$dest/apt/cache/archives/partial" "$dest/apt/sources.list.d"
dest="$(cd "$dest" && pwd)"

# deb822 files: every stanza whose Types holds "deb" gets "deb-src" too.
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  awk '
    /^[Tt]ypes:/ { if ($0 ~ /(^|[ \t:])deb([ \t]|$)/) { print "Types: deb-src"; next } }
    { print }
  ' "$file" >"$dest/apt/sources.list.d/$(basename "$file")"
done
# One-line files: each "deb" line becomes a "deb-src" line.
: >"$dest/apt/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$file" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$dest/apt/sources.list"
done

apt_options=(
  -o "Dir::Etc::SourceList=$dest/apt/sources.list"
  -o "Dir::Etc::SourceParts=$dest/apt/sources.list.d"
  -o "Dir::State::Lists=$dest/apt/lists"
  -o "Dir::Cache=$dest/apt/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=1"
)
apt-get "${apt_options[@]}" -q update
cd "$dest"
# One package at a time, newest version first; when a mirror lacks the
# newest (a security archive that serves binaries only, say), the next
# version the records list is taken.
for package in "$@"; do
  fetched=""
  for version in $(apt-cache "${apt_options[@]}" showsrc "$package" |
                   sed -n 's/^Version: //p' | sort -urV); do
    if apt-get "${apt_options[@]}" -q source "$package=$version"; then
      fetched="$version"
      break
    fi
    echo "Source of $package $version not available; trying an older one" >&2
  done
  [ -n "$fetched" ] || { echo "No source of $package could be fetched" >&2; exit 1; }
done
