#!/usr/bin/env bash
# Installs the built application into a temporary prefix (one with a space, as
# a user's folder may have) and checks what a desktop needs of it: the program
# on the prefix's bin path inside a whole application folder, a desktop entry
# that validates and names that program, its icon in the hicolor theme, and the
# AppStream description. Then it installs again over the first, and removes
# what install_manifest.txt lists: nothing may be left but empty folders, and
# the same holds for an install into the emptied prefix.
set -euo pipefail
build_dir="$1"
app_id="$2"
work="$(mktemp -d)"
manifest="$build_dir/install_manifest.txt"
# The build folder's manifest may be that of the user's own install: it is
# kept aside and put back.
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest"
restore() {
  if [ -f "$work/manifest" ]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT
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

# Every file and link under the prefix, one a line, sorted.
installed() { (cd "$prefix" && find . \( -type f -o -type l \) | sed "s|^\.|$prefix|" | sort); }
# Removes what the manifest lists, as a user would with xargs rm.
remove_by_manifest() {
  while IFS= read -r path || [ -n "$path" ]; do
    rm -f -- "$path"
  done <"$manifest"
}

first="$(sort "$manifest")"
[ "$first" = "$(installed)" ] || fail "the manifest differs from what was installed: $(diff <(echo "$first") <(installed))"
for round in again "into the emptied prefix"; do
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  [ "$(sort "$manifest")" = "$first" ] || fail "installing $round, the manifest differs: $(diff <(echo "$first") <(sort "$manifest"))"
  [ "$(sort "$manifest")" = "$(installed)" ] || fail "installing $round, the manifest differs from what was installed"
  remove_by_manifest
  left="$(installed)"
  [ -z "$left" ] || fail "removing by the manifest after installing $round leaves: $left"
done
