#!/bin/sh
# Runs one fuzz target for SECONDS on a scratch copy of its seeds.
# Usage: run_target.sh TARGET SEEDS SECONDS
set -u
target=$1 seeds=$2 seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/marseal-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
[ -d "$seeds" ] && cp "$seeds"/* "$work/corpus"/ 2>/dev/null
"$target" -max_total_time="$seconds" -artifact_prefix="$work/" "$work/corpus"
status=$?
# A crash is kept where it can be found: the artifact names the input that failed.
for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
  [ -e "$artifact" ] && cp "$artifact" "${TMPDIR:-/tmp}/" && echo "kept ${TMPDIR:-/tmp}/${artifact##*/}"
done
exit $status
