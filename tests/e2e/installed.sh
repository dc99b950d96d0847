#!/bin/sh
# The installation: `cmake --install` into a fresh prefix gives the program's folder under lib/, a
# launcher in bin/, a desktop entry and AppStream metainfo that validate, the icons, the manual page
# and the documents; the launcher, started from another folder, shows the window.
. "$(dirname "$0")/lib.sh"
build=$3
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
for file in bin/quorrel-editor lib/quorrel-editor/quorrel-editor lib/quorrel-editor/CONFIG/config.json \
    lib/quorrel-editor/assets/graphics/icon.png lib/quorrel-editor/assets/texts/manual.txt \
    share/applications/org.quorrel.Editor.desktop share/metainfo/org.quorrel.Editor.metainfo.xml \
    share/icons/hicolor/16x16/apps/org.quorrel.Editor.png share/icons/hicolor/48x48/apps/org.quorrel.Editor.png \
    share/icons/hicolor/256x256/apps/org.quorrel.Editor.png share/man/man1/quorrel-editor.1.gz \
    share/doc/quorrel-editor/copyright share/doc/quorrel-editor/README.md; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/quorrel-editor" ] || fail "the launcher is not executable"
grep -qx "Exec=$prefix/bin/quorrel-editor" "$prefix/share/applications/org.quorrel.Editor.desktop" ||
    fail "the desktop entry does not start the installed launcher"
timeout 30 desktop-file-validate "$prefix/share/applications/org.quorrel.Editor.desktop" || fail "desktop-file-validate"
timeout 30 appstreamcli validate --no-net "$prefix/share/metainfo/org.quorrel.Editor.metainfo.xml" ||
    fail "appstreamcli validate"
gzip -dc "$prefix/share/man/man1/quorrel-editor.1.gz" | groff -ww -man -z 2>"$work/man.log" && [ ! -s "$work/man.log" ] ||
    fail "the manual page: $(cat "$work/man.log")"

start_x
mkdir -p "$work/elsewhere"
launch "$work/elsewhere" "$prefix/bin/quorrel-editor"
grep -q "Quorrel Editor v0.0.1" "$work/output" || fail "no start-up notice"
wmctrl -c "Quorrel Editor v0.0.1 - Untitled"
expect_exit 0
echo "PASS: the installed launcher starts the editor from another folder"
