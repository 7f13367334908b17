#!/bin/sh
# The finder's default targets: in private network namespaces joined by a veth pair of
# their own (nothing reaches the machine's network), two simulated recorders on one side
# answer the probe that vms-probe broadcasts on every interface of the other side.
# Skipped (77) where namespaces cannot be made.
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
pid=""
trap "[ -n \"\$pid\" ] && kill \$pid 2>/dev/null; wait 2>/dev/null; rm -rf \"$dir\"" EXIT
ip link set lo up
if ! ip link add vmsa type veth peer name vmsb 2>/dev/null; then
  echo "no veth pair can be made here: skipped"
  exit 77
fi
ip addr add 10.77.0.1/24 brd + dev vmsa
ip link set vmsa up
# The recorders in a namespace of their own, behind the other end of the pair.
unshare -n sh -c "
  tries=0
  until ip link show vmsb >/dev/null 2>&1; do
    tries=\$((tries + 1)); [ \$tries -gt 1200 ] && exit 1; sleep 0.05
  done
  ip link set lo up; ip addr add 10.77.0.2/24 brd + dev vmsb; ip link set vmsb up
  exec \"\$0\" --port 15600 --sites 2 --channels 1 --version 12 --device-type 1 --user admin \
    --password 1234 --clip \"\$1\" --discovery" "$sim" "$clip" >"$dir/sim.log" 2>&1 &
pid=$!
# Moved only once the recorders' shell stands in its own namespace.
tries=0
until [ "$(readlink /proc/$pid/ns/net 2>/dev/null)" != "$(readlink /proc/$$/ns/net)" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then echo "the recorders namespace did not come"; exit 1; fi
  sleep 0.05
done
ip link set vmsb netns $pid || exit 1
tries=0
until grep -q "^discovery:" "$dir/sim.log"; do
  tries=$((tries + 1))
  if [ $tries -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then echo "no recorders:"; cat "$dir/sim.log"; exit 1; fi
  sleep 0.05
done
# No settings of the user: the default targets are the interfaces.
XDG_CONFIG_HOME="$dir" HOME="$dir" QT_QPA_PLATFORM=offscreen "$probe" --discover >"$dir/probe.out" 2>&1
cat "$dir/probe.out"
grep -q "^found=2$" "$dir/probe.out" || exit 1
grep -q "^address=10\.77\.0\.2 port=15600 mac=00:1B:2C:3D:4E:5F model=Tarvo Series$" "$dir/probe.out" || exit 1
grep -q "^address=10\.77\.0\.2 port=15602 mac=00:1B:2C:3D:4E:60 model=Tarvo Series$" "$dir/probe.out" || exit 1
' sh "$1" "$2" "$VMS_CLIP_DIR/cif.h264"
