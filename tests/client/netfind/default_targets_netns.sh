#!/bin/sh
# The finder's default targets: in a private network namespace with a veth pair of its own
# (nothing reaches the machine's network), two simulated recorders answer the probe that
# vms-probe broadcasts on every interface. Skipped (77) where namespaces cannot be made.
# Arguments: recorder-sim, vms-probe; the clip comes from VMS_CLIP_DIR.
set -u
if [ -z "${VMS_CLIP_DIR:-}" ]; then
  echo "VMS_CLIP_DIR is not set: skipped"
  exit 77
fi
if ! unshare -n true 2>/dev/null; then
  echo "unshare -n is not permitted here: skipped"
  exit 77
fi
exec unshare -n sh -c '
set -u
sim="$1"; probe="$2"; clip="$3"
dir=$(mktemp -d)
trap "kill \$pid 2>/dev/null; wait \$pid 2>/dev/null; rm -rf \"$dir\"" EXIT
ip link set lo up
if ! ip link add vmsa type veth peer name vmsb 2>/dev/null; then
  echo "no veth pair can be made here: skipped"
  exit 77
fi
ip addr add 10.77.0.1/24 dev vmsa
ip addr add 10.77.0.2/24 dev vmsb
ip link set vmsa up
ip link set vmsb up
"$sim" --port 15600 --sites 2 --channels 1 --version 12 --device-type 1 --user admin --password 1234 \
  --clip "$clip" --discovery >"$dir/sim.log" 2>&1 &
pid=$!
tries=0
until grep -q "^discovery:" "$dir/sim.log"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then cat "$dir/sim.log"; exit 1; fi
  sleep 0.05
done
# No settings of the user: the default targets are the interfaces.
XDG_CONFIG_HOME="$dir" HOME="$dir" QT_QPA_PLATFORM=offscreen "$probe" --discover >"$dir/probe.out" 2>&1
cat "$dir/probe.out"
grep -q "^found=2$" "$dir/probe.out" || exit 1
grep -q "^address=10\.77\.0\.[12] port=15600 mac=00:1B:2C:3D:4E:5F model=Tarvo Series$" "$dir/probe.out" || exit 1
grep -q "^address=10\.77\.0\.[12] port=15602 mac=00:1B:2C:3D:4E:60 model=Tarvo Series$" "$dir/probe.out" || exit 1
' sh "$1" "$2" "$VMS_CLIP_DIR/cif.h264"
