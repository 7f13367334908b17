#!/bin/sh
# Runs a test program in a network namespace of its own, where only the loopback
# interface is up: a test that binds a fixed port (the LAN finder's) meets no other test
# and sends nothing off the machine. Listing the program's tests needs no namespace.
# Exit code 77 (skipped) where namespaces cannot be made.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
if ! unshare -n true 2>/dev/null; then
  echo "unshare -n is not permitted here: skipped (the test binds a fixed port, only in a network namespace of its own)"
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up || exit 1; exec "$@"' sh "$@"
