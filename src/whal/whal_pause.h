// MAC pause, match and classification registers of one MAC: transmit pause
// bits and per-queue pause settings, the partial-AID match slots, the
// receive DMA halt, the classification engine's rule and entry tables with
// its four counters, and the quiescing of the classification block around a
// sleep. Every access is guarded (whal_reg.h): while register access is
// blocked a read yields the filler and a write is skipped.
#pragma once

#include "whal/whal_regs.h"
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_CCE_RULES = 16,
  WHAL_CCE_ENTRIES = 64,
  WHAL_CCE_COUNTERS = 4,
  WHAL_PAID_SLOTS = 6,
  WHAL_PAID_ANY_SLOT = 255,
  WHAL_CCE_QUIESCE_PASSES = 500,
  WHAL_CCE_PASS_US = 100,
  WHAL_CCE_RESTART_OK = 0,
  WHAL_CCE_RESTART_IDLE = 22,        // the receive path was idle: the wait ended early
  WHAL_CCE_RESTART_TIMEOUT = 23,
};

// The three-word classification record of each MAC (word 1: quiesced for a sleep).
struct whal_cce_sleep_rec {
  uint32_t word[3];
};
extern whal_cce_sleep_rec g_whal_cce_sleep_rec[2];
// Set-up byte of the four counters and the entries programmed, per MAC.
extern uint8_t g_whal_cce_counters_set[2];
extern uint32_t g_whal_cce_entries_programmed[2];

// 0x12088: bits 5 and 16-19 cleared, then the request's bits set (see the .cpp).
void whalSetTxPauseBits(whal_mac_ctx* mac, uint32_t req);
void whalClearTxPauseBits(whal_mac_ctx* mac, uint32_t req);
// Queue 0 to 63; other queue numbers are ignored.
void whalSetTxqPauseBit(whal_mac_ctx* mac, uint32_t pause, uint32_t queue);
void whalSetTxqPauseField(whal_mac_ctx* mac, uint32_t setting, uint32_t queue);
// Slot 0 to 5 written in place, 255 the first slot not enabled (a full
// table is logged); a slot above 5 that is not 255 asserts.
void _whal_set_paid_match(whal_mac_ctx* mac, uint32_t enable, uint32_t paid, uint32_t slot);
void whalRxDmaHalt(whal_mac_ctx* mac, uint32_t halt);
// Rule 0 to 15 and entry 0 to 63; others are logged and ignored.
void whal_cce_set_rule(whal_mac_ctx* mac, uint32_t action, uint32_t rule, uint32_t unused, uint32_t match);
void whal_cce_set_entry(whal_mac_ctx* mac, uint32_t word_a, uint32_t word_b, uint32_t entry);
// Counter 1 to 4; others do nothing.
void whal_cce_counter_reset(whal_mac_ctx* mac, uint32_t counter);
void whal_cce_counter_set_source(whal_mac_ctx* mac, uint32_t counter, uint32_t source);
void whal_cce_counter_dump(whal_mac_ctx* mac);
// Before a sleep: quiesces the block and marks the record (not when it
// does not quiesce within 500 passes of 100 us).
void whal_cce_sleep_quiesce(whal_mac_ctx* mac);
// After the wake: restarts a quiesced block; 0, 22 (receive path idle) or 23 (timeout).
uint32_t whal_cce_wake_restart(whal_mac_ctx* mac);
