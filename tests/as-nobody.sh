#!/bin/sh
# Runs a test program as the unprivileged user "nobody" when the suite runs as root, so that the
# permission cases, which mean nothing to root, are covered too. Exits 77 (skipped) otherwise.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the ordinary run already covers the permission cases"
    exit 77
fi
# A copy in a folder of its own, since the build tree may sit where nobody cannot reach it.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
# The editor's CONFIG/ and assets/ come along when the working directory has them.
cp "$1" "$copy/"
for data in CONFIG assets; do
    if [ -d "$data" ]; then
        cp -r "$data" "$copy/"
    fi
done
chmod -R a+rX "$copy"
cd "$copy"
# A file of root's that anyone may write, in a folder where anyone may make files: saving it must
# not hand it to nobody.
mkdir "$copy/foreign"
chmod 777 "$copy/foreign"
printf 'old\n' > "$copy/foreign/roots.txt"
chmod 666 "$copy/foreign/roots.txt"
export FOREIGN_FILE="$copy/foreign/roots.txt"
program="$copy/$(basename "$1")"
shift
setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$program" "$@"
