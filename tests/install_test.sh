#!/bin/sh
# Installs the build into a temporary prefix and checks what a user then has.
# Usage: install_test.sh BUILD_DIR
set -u
build=$1
# Short, whatever TMPDIR says: marsetup's answers, paths in both, are at most 79 characters.
prefix=$(mktemp -d /tmp/marseal-prefix.XXXXXX)
work=$(mktemp -d /tmp/marseal-setup.XXXXXX)
trap 'rm -rf "$prefix" "$work"' EXIT
. "$(dirname "$0")/checks.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }

for program in MARSEAL marsetup pgp2gpg; do
  check "$program installed in bin" test -x "$prefix/bin/$program"
done
usage=$("$prefix/bin/MARSEAL" only two)
check "MARSEAL prints its usage line" [ "$usage" = "
COMMAND LINE:MARSEAL [FileName] [Editor] [spell] [PGP] [PubRing] " ]
"$prefix/bin/pgp2gpg" >/dev/null 2>"$work/usage"
check "pgp2gpg exits 5 with its usage" [ $? -eq 5 ]
check "pgp2gpg usage line" grep -q "^usage: pgp2gpg" "$work/usage"
rm "$work/usage"

# The installed marsetup, answered from a pipe, names the installed MARSEAL in its launcher.
(cd "$work" && printf 'x/usr/bin/nano\nNOS\n%s\n/tmp/ring.kbx\n' "$prefix/bin/pgp2gpg" |
  "$prefix/bin/marsetup" >/dev/null)
check "marsetup wrote its launchers" test -x "$work/marseal" -a -f "$work/marseal.bat"
check "the launcher starts the installed MARSEAL" grep -q "^exec '$prefix/bin/MARSEAL' \"\$1\" " "$work/marseal"

for page in MARSEAL marsetup pgp2gpg; do
  file="$prefix/share/man/man1/$page.1.gz"
  check "manual page $page(1) installed, compressed" test -f "$file"
  warnings=$(gzip -dc "$file" | groff -ww -z -man 2>&1)
  check "manual page $page(1) renders without warnings" [ -z "$warnings" ]
done

doc="$prefix/share/doc/marseal/MARSEAL.DOC"
check "MARSEAL.DOC installed" test -s "$doc"
lines=$(tr -cd '\n' < "$doc" | wc -c)
crs=$(tr -cd '\r' < "$doc" | wc -c)
without_cr=$(grep -c -v "$(printf '\r')\$" "$doc")
check "MARSEAL.DOC has DOS line ends" [ "$lines" -gt 100 -a "$crs" -eq "$lines" -a "$without_cr" -eq 0 ]

finish
