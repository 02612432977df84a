#!/usr/bin/env bash
# `make install`: cmake --install puts the program, stripped, its desktop entry, the icon in three hicolor sizes and
# the AppStream metainfo under the prefix, below DESTDIR, and the desktop entry and metainfo pass their validators;
# `make uninstall` removes exactly those files again.
#
#   install_test.sh BUILD_DIR
set -uo pipefail

build=$1
source "$(dirname "$0")/checks.sh"
# The width and height in a PNG's header.
png_size() {
  local bytes
  bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ')
  set -- $bytes
  echo "$(($1 * 16777216 + $2 * 65536 + $3 * 256 + $4))x$(($5 * 16777216 + $6 * 65536 + $7 * 256 + $8))"
}

for prefix in /usr /opt/budget; do
  stage=$work/stage${prefix//\//-}
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
  check "cmake --install under $prefix" 0 "$?"
  root=$stage$prefix
  expected="bin/tarnovelle
share/applications/com.brauk.pelorquine.desktop
share/icons/hicolor/128x128/apps/com.brauk.pelorquine.png
share/icons/hicolor/256x256/apps/com.brauk.pelorquine.png
share/icons/hicolor/32x32/apps/com.brauk.pelorquine.png
share/metainfo/com.brauk.pelorquine.metainfo.xml"
  check "the files under $prefix, and nothing outside DESTDIR$prefix" "$expected" \
    "$(cd "$stage" && find . -type f | sed "s|^\.$prefix/||" | LC_ALL=C sort)"
  check "the installed program runs" 0 "$(HOME=$work "$root/bin/tarnovelle" --version >/dev/null; echo $?)"
  check "the installed program is stripped" 0 "$(readelf -S "$root/bin/tarnovelle" | grep -c '\.debug_info\|\.symtab')"
  check "the build's own program keeps its debug symbols" 1 "$(readelf -S "$build/tarnovelle" | grep -c '\.debug_info')"
  for size in 32 128 256; do
    check "the ${size}px icon" "${size}x${size}" "$(png_size "$root/share/icons/hicolor/${size}x${size}/apps/com.brauk.pelorquine.png")"
  done
done

root=$work/stage-usr/usr
desktop-file-validate "$root/share/applications/com.brauk.pelorquine.desktop"
check "desktop-file-validate accepts the desktop entry" 0 "$?"
check "the entry starts the installed program" "Exec=tarnovelle" \
  "$(grep '^Exec=' "$root/share/applications/com.brauk.pelorquine.desktop")"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/com.brauk.pelorquine.metainfo.xml"
check "appstreamcli validate accepts the metainfo" 0 "$?"
version=$(HOME=$work "$root/bin/tarnovelle" --version | sed 's/^Tarnovelle //')
check "the metainfo's release is the program's version" 1 \
  "$(grep -c "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"/>" "$root/share/metainfo/com.brauk.pelorquine.metainfo.xml")"

# The uninstall removes what the last install wrote, and only that: another file in the same folders stays.
source_root=$(cd "$(dirname "$0")/../.." && pwd)
stage=$work/stage-uninstall
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1
touch "$stage/usr/share/applications/another.desktop"
make -C "$source_root" --no-print-directory uninstall BUILD_DIR="$build" DESTDIR="$stage" >"$work/uninstall.log" 2>&1
check "make uninstall" 0 "$?"
check "what is left after make uninstall" "./usr/share/applications/another.desktop" \
  "$(cd "$stage" && find . -type f | LC_ALL=C sort)"
check "the manifest goes with it" absent "$([ -e "$build/install_manifest.txt" ] && echo present || echo absent)"
make -C "$source_root" --no-print-directory uninstall BUILD_DIR="$build" DESTDIR="$stage" >"$work/uninstall.log" 2>&1
check "make uninstall without an install fails" 2 "$?"
check "and says why" 1 "$(grep -c 'Nothing to uninstall' "$work/uninstall.log")"

finish install
