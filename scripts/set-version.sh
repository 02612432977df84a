#!/usr/bin/env bash
# Sets the version, and today as its release date: the top-level CMakeLists.txt, which everything built takes them
# from, and the copies in the page's package.json and package-lock.json (the ctest versions_agree fails while they
# differ).
#
#   scripts/set-version.sh 1.2.3
set -euo pipefail

version=${1:-}
if ! [[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]]; then
  echo "usage: scripts/set-version.sh MAJOR.MINOR.PATCH" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
sed -i -E "s/^(project\(tarnovelle VERSION )[0-9.]+( )/\1$version\2/" "$root/CMakeLists.txt"
sed -i -E "s/^(set\(TARNOVELLE_RELEASE_DATE )[0-9-]+\)/\1$(date -u +%F))/" "$root/CMakeLists.txt"
# The package's own version: the first "version" of package.json, and those of the lock file's top and of its
# root package entry (the first two).
sed -i -E "0,/^  \"version\": \"[^\"]*\"/s//  \"version\": \"$version\"/" "$root/ui/package.json"
sed -i -E "0,/^  \"version\": \"[^\"]*\"/s//  \"version\": \"$version\"/" "$root/ui/package-lock.json"
sed -i -E "0,/^      \"version\": \"[^\"]*\"/s//      \"version\": \"$version\"/" "$root/ui/package-lock.json"
grep -q "project(tarnovelle VERSION $version " "$root/CMakeLists.txt" || { echo "CMakeLists.txt was not changed" >&2; exit 1; }
echo "The version is $version"
