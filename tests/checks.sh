# Sourced by the shell tests: check WHAT COMMAND... runs COMMAND and counts it as passed or
# failed; finish reports the counts and fails when any check did.
passes=0
failures=0
check() {
  what=$1; shift
  if "$@"; then
    echo "ok: $what"; passes=$((passes + 1))
  else
    echo "FAILED: $what"; failures=$((failures + 1))
  fi
}
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
