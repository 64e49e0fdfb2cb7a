#!/usr/bin/env bash
# The default flow with the diag echo on: it ends with every step done, and
# a run that succeeds has no ERROR line among the firmware's diag records.
#   wlan_sim_clean_run.sh WLAN_SIM
set -u
sim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
WLAN_SIM_DIAG=1 "$sim" >"$dir/out" 2>"$dir/diag"
rc=$?
fails=0
if [ "$rc" -ne 0 ]; then
  echo "FAIL: wlan-sim exit status $rc"
  fails=1
fi
if ! grep -qF -- "-- all steps done" "$dir/out"; then
  echo "FAIL: the default flow did not finish: $(tail -3 "$dir/out")"
  fails=1
fi
if grep -q "ERROR" "$dir/diag"; then
  echo "FAIL: $(grep -c ERROR "$dir/diag") ERROR lines in a clean run, the first ones:"
  grep "ERROR" "$dir/diag" | sort | uniq -c | sort -rn | head -10
  fails=1
fi
exit "$fails"
