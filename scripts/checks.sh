# The counted checks of the package tests (sourced by scripts/test-package and
# scripts/test-arm-package): pass, fail, check, and the count at the end.
passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1"
  shift
  for line in "$@"; do printf '    %s\n' "$line"; done
}
# check NAME COMMAND...: passes when the command does; shows its output when it does not.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then pass "$name"; else fail "$name" "$ <$*>" "$out"; fi
}
