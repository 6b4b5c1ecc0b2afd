#!/bin/sh
# IBus on the private session bus that dbus-run-session gives this script, with the one engine
# named ($1) selected, for the window tests:
#
#   dbus-run-session -- sh ibus_session.sh table:cangjie-big
#
# Prints "SESSION <session bus address>" and "IBUS <IBus's own bus address>" once the engine is
# selected (or "FAILED <why>" and ends), then waits until its standard input closes and ends the
# daemon it started. The caller gives it private XDG folders: IBus writes its address file and
# its socket there.
ibus-daemon --panel=disable --config=disable &
daemon=$!
tries=0
until ibus address >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then echo "FAILED the daemon never answered"; kill "$daemon"; exit 1; fi
  sleep 0.05
done
# The daemon lists its engines a little after it answers.
tries=0
until ibus engine "$1" >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then echo "FAILED no engine $1"; kill "$daemon"; exit 1; fi
  sleep 0.05
done
echo "SESSION $DBUS_SESSION_BUS_ADDRESS"
echo "IBUS $(ibus address)"
while read -r _; do :; done
kill "$daemon"
wait "$daemon"
