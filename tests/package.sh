#!/bin/sh
# The Debian package: built by CPack from a release build, it holds the installation under /usr,
# takes its library dependencies from the binary, recommends fonts for CJK and emoji, and lintian
# finds no error in it.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
package=$(ls "$work"/quorrel-editor_*.deb)

dpkg-deb -c "$package" | awk '{ print $6 }' >"$work/contents"
for file in ./usr/bin/quorrel-editor ./usr/lib/quorrel-editor/quorrel-editor ./usr/lib/quorrel-editor/CONFIG/config.json \
    ./usr/lib/quorrel-editor/assets/texts/license.txt ./usr/share/applications/org.quorrel.Editor.desktop \
    ./usr/share/metainfo/org.quorrel.Editor.metainfo.xml ./usr/share/icons/hicolor/128x128/apps/org.quorrel.Editor.png \
    ./usr/share/man/man1/quorrel-editor.1.gz ./usr/share/doc/quorrel-editor/copyright \
    ./usr/share/doc/quorrel-editor/changelog.gz ./usr/share/doc/quorrel-editor/README.md; do
    grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
! grep -v '^\./usr/' "$work/contents" | grep -q . || fail "files outside /usr: $(grep -v '^\./usr/' "$work/contents")"

depends=$(dpkg-deb -f "$package" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libc6 qt6-qpa-plugins; do
    echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
recommends=$(dpkg-deb -f "$package" Recommends)
for font in fonts-noto-cjk fonts-noto-color-emoji; do
    echo "$recommends" | grep -q "$font" || fail "Recommends lacks $font: $recommends"
done
dpkg-deb --fsys-tarfile "$package" | tar -xOf - ./usr/share/applications/org.quorrel.Editor.desktop |
    grep -qx "Exec=/usr/bin/quorrel-editor" || fail "the desktop entry does not start /usr/bin/quorrel-editor"

lintian --fail-on error "$package" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors"; }
cat "$work/lintian.log"
echo "PASS: $(basename "$package") holds the installation and lintian finds no error"
