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
cp "$1" "$copy/"
chmod 755 "$copy"
cd "$copy"
program="$copy/$(basename "$1")"
shift
setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$program" "$@"
