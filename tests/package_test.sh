#!/bin/sh
# Makes the Debian package from the build and checks what a user gets: its files, its
# dependencies, and an install and a removal that leave nothing behind (in a scratch root).
# Usage: package_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/marseal-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAILED: cpack -G DEB"; exit 1; }
deb=$(ls "$work"/out/marseal_*.deb)
check "one package made" test -f "$deb"

dpkg-deb -c "$deb" | awk '{print $1, $6}' | grep -v '/$' | sort > "$work/files"
cat > "$work/expected" <<'FILES'
-rw-r--r-- ./usr/share/doc/marseal/MARSEAL.DOC
-rw-r--r-- ./usr/share/doc/marseal/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/marseal/copyright
-rw-r--r-- ./usr/share/lintian/overrides/marseal
-rw-r--r-- ./usr/share/man/man1/MARSEAL.1.gz
-rw-r--r-- ./usr/share/man/man1/marsetup.1.gz
-rw-r--r-- ./usr/share/man/man1/pgp2gpg.1.gz
-rwxr-xr-x ./usr/bin/MARSEAL
-rwxr-xr-x ./usr/bin/marsetup
-rwxr-xr-x ./usr/bin/pgp2gpg
FILES
sort -o "$work/expected" "$work/expected"
check "the programs, the manual pages, MARSEAL.DOC and Debian's documents, nothing else" \
  diff "$work/expected" "$work/files"
check "gnupg is a dependency" sh -c "dpkg-deb -f '$deb' Depends | grep -q 'gnupg'"
dpkg-deb -f "$deb" Description > "$work/description"
cat > "$work/expected" <<'TEXT'
PGP menu for offline mail readers, run as the reader's message editor
 MARSEAL is the message editor an offline mail reader starts on a reply:
 a one-key menu that decrypts, encrypts, signs, clear-signs, adds and posts
 keys, checks spelling and saves. pgp2gpg carries out its PGP 2.x command
 lines with GnuPG.
TEXT
check "the description reads as written" diff "$work/expected" "$work/description"
if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1
  check "lintian finds no error and no warning" sh -c "! grep -E '^[EW]: ' '$work/lintian'"
  grep -E '^[EW]: ' "$work/lintian"
else
  echo "lintian is not installed: the package's lint is not checked"
fi
check "no maintainer scripts" sh -c "! dpkg-deb -I '$deb' | grep -qE 'postinst|prerm|postrm|preinst'"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg="dpkg --root=$root --force-script-chrootless --log=/dev/null"
check "it installs" sh -c "$dpkg --force-depends -i '$deb' >/dev/null 2>&1"
check "MARSEAL runs from where it was installed" sh -c "'$root/usr/bin/MARSEAL' a b | grep -q 'COMMAND LINE:MARSEAL'"
check "it removes" sh -c "$dpkg -r marseal >/dev/null 2>&1"
left=$(find "$root" -mindepth 1 -not -path "$root/var*" -type f)
check "no file is left after the removal" test -z "$left"

finish
