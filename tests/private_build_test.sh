#!/bin/sh
# The tests that run a program as another user pass when the build lies in a folder only its
# owner may enter (root's home on Debian, a mktemp -d folder): they copy what that user runs.
# Usage: private_build_test.sh BUILD_DIR
set -u
build=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root may run the programs as another user"
  exit 77
fi
private=$(mktemp -d "${TMPDIR:-/tmp}/marseal-private.XXXXXX")
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
cp -a "$build/bin" "$private/bin"
status=0
MARSEAL_BINARY_DIR="$private/bin" "$build/tests/faults_e2e_tests" \
  --gtest_filter='Faults.UnreadableReplyIsToldAndNotHandedToPgp' || status=1
MARSEAL_BINARY_DIR="$private/bin" "$build/tests/adapter_tests" \
  --gtest_filter='Adapter.WipeThatCannotFinishChangesNothing' || status=1
exit $status
