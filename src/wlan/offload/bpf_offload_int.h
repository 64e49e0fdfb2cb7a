// The packet-filter byte-code interpreter: one run of a host-installed
// program over one received frame.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WLAN_BPF_RESULT_DROP = 0,
  WLAN_BPF_RESULT_PASS = 1,
};

/// Runs the program held in the first `prog_len` bytes of `memory` (total
/// `mem_len` bytes, the rest being the program's data area) over `packet`
/// (Ethernet II layout, `pkt_len` bytes) with the filter age `age` in
/// seconds. Returns WLAN_BPF_RESULT_DROP only when the program reaches the
/// byte just behind its end plus one; every malformed program, out-of-range
/// access, division by zero or undefined operation returns
/// WLAN_BPF_RESULT_PASS, as do packets of 14 bytes or less and a program
/// that runs out of its budget of prog_len + 1 instructions. Only the data
/// area (never the program) is written. No state, no allocation.
uint32_t wlan_bpf_run_filter(uint8_t* memory, uint32_t prog_len, uint32_t mem_len, const uint8_t* packet,
                             uint32_t pkt_len, uint32_t age);
