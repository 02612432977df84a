#!/usr/bin/env bash
# One version: the built program says the project's version (CMakeLists.txt), the page's package.json and lock file
# carry the same, and scripts/set-version.sh writes all of them.
#
#   versions_test.sh PROGRAM PROJECT_VERSION
set -uo pipefail

program=$1
project_version=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/checks.sh"
# The version of the package, of the lock file and of the lock file's root package, on one line.
page_versions() {
  node -e 'const f=require("fs"),d=process.argv[1];const p=JSON.parse(f.readFileSync(d+"/package.json"));
    const l=JSON.parse(f.readFileSync(d+"/package-lock.json"));console.log(p.version,l.version,l.packages[""].version)' "$1"
}

check "the program's --version" "Tarnovelle $project_version" "$(HOME=$work XDG_DATA_HOME=$work "$program" --version)"
check "the page's package and lock file" "$project_version $project_version $project_version" "$(page_versions "$root/ui")"

mkdir -p "$work/copy/scripts" "$work/copy/ui"
cp "$root/CMakeLists.txt" "$work/copy/"
cp "$root/scripts/set-version.sh" "$work/copy/scripts/"
cp "$root/ui/package.json" "$root/ui/package-lock.json" "$work/copy/ui/"
bash "$work/copy/scripts/set-version.sh" 12.0.3 >/dev/null
check "set-version writes CMakeLists.txt" 1 "$(grep -c '^project(tarnovelle VERSION 12.0.3 ' "$work/copy/CMakeLists.txt")"
check "set-version writes the page's copies" "12.0.3 12.0.3 12.0.3" "$(page_versions "$work/copy/ui")"
check "set-version changes no dependency's version" \
  "$(grep -c '"version"' "$root/ui/package-lock.json")" "$(grep -c '"version"' "$work/copy/ui/package-lock.json")"
check "a dependency keeps its version" "$(node -p 'require(process.argv[1]).packages["node_modules/react"].version' "$root/ui/package-lock.json")" \
  "$(node -p 'require(process.argv[1]).packages["node_modules/react"].version' "$work/copy/ui/package-lock.json")"
bash "$work/copy/scripts/set-version.sh" 1.2 2>/dev/null
check "set-version refuses a version that is not MAJOR.MINOR.PATCH" 2 "$?"

finish versions
