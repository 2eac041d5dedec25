#!/bin/sh
# Runs a keyring test or benchmark in a session bus of its own with the keyring in one
# state: keyring-session.sh STATE DBUS-RUN-SESSION GNOME-KEYRING-DAEMON TEST [ARGS...]
#   answering, locked, paused: a daemon holding an unlocked "login" keyring
#                              (the program locks or pauses it itself)
#   nocollection:              a daemon that the bus starts on demand, with no keyring yet
#   absent:                    a bus on which no Secret Service can be started
set -e
state=$1 runsession=$2 daemon=$3
shift 3
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export FOLVANE_TEST_KEYRING_STATE="$state"
case "$state" in
answering | locked | paused)
    exec "$runsession" -- sh -c 'printf %s pw | "$0" --unlock --components=secrets >/dev/null && exec "$@"' \
        "$daemon" "$@"
    ;;
nocollection)
    exec "$runsession" -- "$@"
    ;;
absent)
    config="$XDG_RUNTIME_DIR/session-without-services.conf"
    cat >"$config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    exec "$runsession" --config-file="$config" -- "$@"
    ;;
esac
echo "unknown keyring state: $state" >&2
exit 2
