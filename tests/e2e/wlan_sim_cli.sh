#!/usr/bin/env bash
# wlan-sim as a user runs it, one process per run: two runs of the same
# command write byte-identical captures; a capture that cannot be written, a
# board file the firmware refuses and contradictory or option-looking
# arguments end with a message and a non-zero exit status; relative file
# names are taken from WLAN_SIM_CALLER_DIR (what scripts/run sets).
#   wlan_sim_cli.sh WLAN_SIM BDF_GEN
set -u
sim=$1 bdfgen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# run EXPECTED_STATUS TEXT_IN_OUTPUT ARGS...: one wlan-sim run.
run() {
  local want=$1 text=$2
  shift 2
  "$sim" "$@" >"$dir/out" 2>&1
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "wlan-sim $*: exit status $rc, not $want"
  grep -qF -- "$text" "$dir/out" || fail "wlan-sim $*: no '$text' in: $(tail -3 "$dir/out")"
}

# The same run twice: the same capture, byte for byte (timestamps from the
# virtual clock), in both flows.
run 0 "-- all steps done" --restart 1 --capture "$dir/a.pcapng"
run 0 "-- all steps done" --restart 1 --capture "$dir/b.pcapng"
cmp -s "$dir/a.pcapng" "$dir/b.pcapng" || fail "two default runs wrote different captures"
# The air capture as tshark decodes it: 68 data frames of the device (4 of
# the transmit step, 64 of the data loop), 64 QoS data frames of the peer,
# 65 ACKs of the peer and 3 action frames (the device's ADDBA request of the
# transmit step, the peer's ADDBA request and the device's response).
run 0 "-- air: 200 MPDUs written to $dir/a.pcap" --restart 0 --air "$dir/a.pcap"
run 0 "-- all steps done" --restart 0 --air "$dir/b.pcap"
cmp -s "$dir/a.pcap" "$dir/b.pcap" || fail "two default runs wrote different air captures"
run 0 "-- all steps done" --ping --capture "$dir/p1.pcapng"
run 0 "-- all steps done" --ping --capture "$dir/p2.pcapng"
cmp -s "$dir/p1.pcapng" "$dir/p2.pcapng" || fail "two --ping runs wrote different captures"

# Writes that fail are a failure.
run 1 "capture" --ping --capture /dev/full
run 1 "writing the air capture file /dev/full failed" --ping --air /dev/full
# A relative capture name lands in the caller's directory.
mkdir -p "$dir/caller"
WLAN_SIM_CALLER_DIR="$dir/caller" run 0 "written to $dir/caller/rel.pcapng" --ping --capture rel.pcapng
[ -s "$dir/caller/rel.pcapng" ] || fail "relative capture not in the caller's directory"

# Board files: bdf-gen's runs; one of the wrong size or with a bad checksum
# is refused by the firmware and fails the start.
"$bdfgen" "$dir/board.bin" >/dev/null || fail "bdf-gen"
run 0 "-- all steps done" --restart 0 --board "$dir/board.bin"
head -c 26327 "$dir/board.bin" >"$dir/short.bin"
run 1 "refused the board file" --restart 0 --board "$dir/short.bin"
head -c 50000 /dev/zero | cat "$dir/board.bin" - >"$dir/long.bin"
run 1 "refused the board file" --restart 0 --board "$dir/long.bin"
cp "$dir/board.bin" "$dir/bad.bin"
printf '\x55' | dd of="$dir/bad.bin" bs=1 seek=100 conv=notrunc status=none
run 1 "refused the board file" --restart 0 --board "$dir/bad.bin"
run 1 "cannot read board file" --restart 0 --board "$dir/none.bin"

# Bad usage: exit status 2 with the reason.
run 2 "--capture needs a file name" --capture --ping
run 2 "--board needs a file name" --board
run 2 "--air needs a file name" --air
run 2 "choose one" --ping --ipa
[ "$fails" -eq 0 ] && echo "wlan-sim command line: all cases passed"
exit $((fails != 0))
