#!/usr/bin/env bash
# Installs the built application into a temporary prefix (one with a space, as
# a user's folder may have) and checks what a desktop needs of it: the program
# on the prefix's bin path inside a whole application folder, a desktop entry
# that validates and names that program, its icon in the hicolor theme, and the
# AppStream description.
set -euo pipefail
build_dir="$1"
app_id="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/my apps"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

program="$prefix/bin/folvane"
[ -L "$program" ] || fail "no link $program"
target="$(readlink -f "$program")"
[ "$target" = "$(readlink -f "$prefix/lib/folvane/Folvane.app/Contents/MacOS/Folvane")" ] || fail "link leads to $target"
[ -x "$target" ] || fail "program $target is not executable"
for part in Contents/Info.plist Contents/MacOS/pagehelper Contents/Resources/qf Contents/Resources/folvane.pdf; do
  [ -e "$prefix/lib/folvane/Folvane.app/$part" ] || fail "application folder lacks $part"
done
grep -q "<string>$app_id</string>" "$prefix/lib/folvane/Folvane.app/Contents/Info.plist" || fail "Info.plist lacks the identifier"

entry="$prefix/share/applications/$app_id.desktop"
[ -f "$entry" ] || fail "no desktop entry $entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qxF "Exec=\"$program\"" "$entry" || fail "Exec does not name $program: $(grep ^Exec= "$entry")"
grep -qxF "Icon=$app_id" "$entry" || fail "Icon is not $app_id"

icon="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
[ -f "$icon" ] || fail "no icon $icon"
grep -q "<svg" "$icon" || fail "icon is not an SVG picture"

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "metainfo does not validate"; }

