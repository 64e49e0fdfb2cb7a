#!/usr/bin/env bash
# wlan-sim as a user runs it, one process per run: two runs of the same
# command write the same captures (the same messages and frames, byte for
# byte and in the same order; see capture_untimed.py for the times); a capture that cannot be written, a
# board file the firmware refuses and contradictory or option-looking
# arguments, one file in two roles and a trace that cannot be written end
# with a message and a non-zero exit status; relative file
# names are taken from WLAN_SIM_CALLER_DIR (what scripts/run sets).
#   wlan_sim_cli.sh WLAN_SIM BDF_GEN
set -u
sim=$1 bdfgen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
untimed=$(dirname "$0")/capture_untimed.py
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

# The same run twice: the same capture in both flows. The timestamps come
# from the virtual clock, which the firmware's threads, running side by side
# with their register settle waits, can move by a microsecond from one run to
# the next; the comparison leaves them out.
same_capture() {
  python3 "$untimed" "$1" >"$1.untimed" && python3 "$untimed" "$2" >"$2.untimed" && [ -s "$1.untimed" ] &&
    cmp -s "$1.untimed" "$2.untimed"
}
run 0 "-- all steps done" --restart 1 --capture "$dir/a.pcapng"
run 0 "-- all steps done" --restart 1 --capture "$dir/b.pcapng"
same_capture "$dir/a.pcapng" "$dir/b.pcapng" || fail "two default runs wrote different captures"
# The air capture as tshark decodes it: 68 QoS data frames of the device (4
# of the transmit step, 64 of the data loop), 64 QoS data frames of the
# peer, 64 BlockAcks of the peer (the loop's frames under its agreement), 2
# ACKs, 6 action frames (the device's ADDBA requests of the transmit step
# and of the loop, the peer's response, the peer's ADDBA request and the
# device's response, and the host's vendor-specific management frame) and
# the receive step's 5 frames of the station (QoS data, an A-MSDU, group
# data, another BSS's beacon, a frame with an FCS error), the access
# point's 3 beacons and the wake-on-WLAN step's 5 frames (a stranger's
# beacon and probe request, the station's access point's 3 vendor-specific
# action frames), then the roam step's 12: the station's 3 null frames to
# its access point and the channel changes' 2 CTS-to-self and CF-End, the
# second access point's 2 beacons on its channel, and the authentication
# and reassociation requests with their 2 answers.
run 0 "-- air: 229 MPDUs written to $dir/a.pcap" --restart 0 --air "$dir/a.pcap"
run 0 "-- all steps done" --restart 0 --air "$dir/b.pcap"
# The other RF chip families: the whole flow on 0x4007 and 0x4019, each
# vdev start running the calibration pass over that chip's tables.
run 0 "the firmware's chip variant 4" --rf-chip 0x4007 --restart 0
run 0 "-- all steps done" --rf-chip 0x4007 --restart 0
run 0 "id 0x4019 revision 0x10000" --rf-chip 0x4019 --restart 0
same_capture "$dir/a.pcap" "$dir/b.pcap" || fail "two default runs wrote different air captures"
run 0 "-- all steps done" --ping --capture "$dir/p1.pcapng"
run 0 "-- all steps done" --ping --capture "$dir/p2.pcapng"
same_capture "$dir/p1.pcapng" "$dir/p2.pcapng" || fail "two --ping runs wrote different captures"

# Writes that fail are a failure.
run 1 "capture" --ping --capture /dev/full
run 1 "writing the air capture file /dev/full failed" --ping --air /dev/full
# A relative capture name lands in the caller's directory.
mkdir -p "$dir/caller"
WLAN_SIM_CALLER_DIR="$dir/caller" run 0 "written to $dir/caller/rel.pcapng" --ping --capture rel.pcapng
[ -s "$dir/caller/rel.pcapng" ] || fail "relative capture not in the caller's directory"

# Board files: bdf-gen's runs; one of an odd size, one larger than the
# firmware's board-data buffer or one with a bad checksum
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
# The download checks the announced total and the XOR of the words, not the
# image's size: an even file cut where only zeros follow, or padded with
# zeros, runs, with a warning that its size is not the image's 26328 bytes.
head -c 10240 "$dir/board.bin" >"$dir/cut.bin"
run 0 "not the 26328 bytes of the board image format" --restart 0 --board "$dir/cut.bin"
head -c 1000 /dev/zero | cat "$dir/board.bin" - >"$dir/padded.bin"
run 0 "not the 26328 bytes of the board image format" --restart 0 --board "$dir/padded.bin"
grep -q "warning" "$dir/out" && ! grep -qF "board image format" <("$sim" --restart 0 --board "$dir/board.bin" 2>&1) ||
  fail "a board file of the image's size is warned about, or a padded one is not"
# An all-ones MAC address (bytes 14 to 19) with the checksum word (offset
# 10) mended: the download passes, the firmware refuses the board values.
word() { od -An -tu2 -j "$1" -N2 "$dir/board.bin" | tr -d ' '; }
sum=$(( $(word 10) ^ $(word 14) ^ $(word 16) ^ $(word 18) ^ 0xFFFF ))
cp "$dir/board.bin" "$dir/ones.bin"
printf '\xff\xff\xff\xff\xff\xff' | dd of="$dir/ones.bin" bs=1 seek=14 conv=notrunc status=none
printf "\\x$(printf %02x $((sum & 0xFF)))\\x$(printf %02x $((sum >> 8)))" |
  dd of="$dir/ones.bin" bs=1 seek=10 conv=notrunc status=none
run 1 "the firmware refused the board data" --restart 0 --board "$dir/ones.bin"
grep -qF "MAC address is all ones" "$dir/out" || fail "the all-ones refusal does not name its cause: $(tail -1 "$dir/out")"

# One file in two roles is refused before anything is written: an output
# never overwrites the board file it was to read, nor another output.
run 2 "name one file" --restart 0 --capture "$dir/same.f" --air "$dir/same.f"
[ -e "$dir/same.f" ] && fail "the refused run created $dir/same.f"
cp "$dir/board.bin" "$dir/keep.bin"
run 2 "name one file" --restart 0 --board "$dir/keep.bin" --capture "$dir/./keep.bin"
cmp -s "$dir/board.bin" "$dir/keep.bin" || fail "the refused run changed the board file"
run 2 "name one file" --restart 0 --board "$dir/keep.bin" --air "$dir/keep.bin"

# A trace that cannot be written is a failed run.
"$sim" --restart 0 >/dev/full 2>"$dir/err"
rc=$?
[ "$rc" -eq 1 ] || fail "stdout at /dev/full: exit status $rc, not 1"
grep -qF "writing the trace to standard output failed" "$dir/err" || fail "stdout at /dev/full: $(cat "$dir/err")"
"$sim" --restart 0 >&- 2>"$dir/err"
rc=$?
[ "$rc" -eq 1 ] || fail "stdout closed: exit status $rc, not 1"
grep -qF "standard output is closed" "$dir/err" || fail "stdout closed: $(cat "$dir/err")"

# Bad usage: exit status 2 with the reason.
run 2 "--capture needs a file name" --capture --ping
run 2 "--board needs a file name" --board
run 2 "--air needs a file name" --air
run 2 "choose one" --ping --ipa
[ "$fails" -eq 0 ] && echo "wlan-sim command line: all cases passed"
exit $((fails != 0))
