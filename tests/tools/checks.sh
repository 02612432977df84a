# Shared by the scripted checks: a scratch folder removed at exit, `check NAME EXPECTED ACTUAL` that prints one line
# a case and counts the failures, and `finish NAME` that ends the script with the verdict. Sourced, never run.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {
  local name=$1 expected=$2 actual=$3
  if [ "$actual" = "$expected" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name: expected '$expected', got '$actual'"
    failures=$((failures + 1))
  fi
}

finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1: all cases passed"
}
