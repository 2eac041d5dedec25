#!/usr/bin/env bash
# The started program runs under its own name, as ps, top and pgrep show it,
# and keeps the environment it was started with: nothing of ours is added for
# it or for the programs it starts, and what the user set stays as it was.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the program by the path given with the environment words given, in a
# home of its own, and waits until it has come through its start (it makes its
# application-data folder when its window is up) and has started its exiftool.
# Its resources are the program's, but for an exiftool that writes down the
# environment it was started with: the window starts it once ("-ver") as it
# opens, as the runs start theirs. Sets $pid and $child_environment.
start() {
  local path="$1" home="$work/home$RANDOM"
  shift
  local bundle="$home/Folvane.app"
  mkdir -p "$bundle/Contents/Resources/exiftool"
  cp "$(dirname "$program")/../Info.plist" "$bundle/Contents/"
  child_environment="$bundle/Contents/Resources/exiftool/environment"
  printf '#!/bin/sh\nenv > "%s.new" && mv "%s.new" "%s"\n' "$child_environment" "$child_environment" \
    "$child_environment" >"$bundle/Contents/Resources/exiftool/exiftool"
  chmod +x "$bundle/Contents/Resources/exiftool/exiftool"
  env -u OMP_THREAD_LIMIT HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    QT_QPA_PLATFORM=offscreen FOLVANE_BUNDLE_DIR="$bundle" "$@" "$path" >"$home.log" 2>&1 &
  pid=$!
  started+=("$pid")
  for _ in $(seq 200); do
    [ -d "$home/.local/share/com.brindlecote.folvane" ] && [ -s "$child_environment" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "$path ended at its start: $(cat "$home.log")"
    sleep 0.1
  done
  fail "$path did not come through its start"
}

environment_of() { tr '\0' '\n' <"/proc/$1/environ"; }

# Started as the build names it, and through a link named as the installed
# command is: each shows the name it was started by, and the process started is
# the one that runs.
ln -s "$program" "$work/folvane"
for path in "$program" "$work/folvane"; do
  start "$path"
  name="$(ps -o comm= -p "$pid")"
  [ "$name" = "$(basename "$path")" ] || fail "$path runs as \"$name\""
  environment_of "$pid" | grep -q '^OMP_THREAD_LIMIT=' && fail "$path was given OMP_THREAD_LIMIT"
  grep -q '^OMP_THREAD_LIMIT=' "$child_environment" && fail "the exiftool that $path started was given OMP_THREAD_LIMIT"
done
pgrep -x folvane | grep -qx "$pid" || fail "pgrep -x folvane does not find the program started as folvane"

# A limit the user set is theirs to keep.
start "$program" OMP_THREAD_LIMIT=3
environment_of "$pid" | grep -qx 'OMP_THREAD_LIMIT=3' || fail "the user's OMP_THREAD_LIMIT=3 was not kept"
grep -qx 'OMP_THREAD_LIMIT=3' "$child_environment" || fail "the exiftool started did not get the user's OMP_THREAD_LIMIT=3"
[ "$(ps -o comm= -p "$pid")" = "$(basename "$program")" ] || fail "with the user's limit it runs as \"$(ps -o comm= -p "$pid")\""
echo "ok"
