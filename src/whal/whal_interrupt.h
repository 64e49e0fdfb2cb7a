// The MAC interrupts: the two-level interrupt register file of each MAC
// decoded into one 32-bit logical pending mask, enable and disable by
// logical bit, and the small helpers of the same register file.
#pragma once

#include "whal/whal_regs.h"
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_INTR_SECONDARIES = 15,
  WHAL_INTR_PMM_OFF = 32,          // whalGetPendingInterrupts' result while the MAC is off
  WHAL_INTR_TX_PAUSE_HISTORY = 32,
};

// Status and enable register of each secondary (MAC block offsets; 0 for
// the absent secondary 12) and the valid bits of its status.
struct whal_intr_secondary {
  uint32_t status;
  uint32_t enable;
  uint32_t valid;
};
extern const whal_intr_secondary whal_intr_secondaries[WHAL_INTR_SECONDARIES];

struct whal_tx_pause_entry {
  uint64_t stamp;
  uint32_t caller;
  uint32_t ctrl_bits;
  uint32_t tag;
};
// Per-MAC interrupt state.
struct whal_intr_state {
  uint32_t primary_shadow;
  uint32_t enabled;               // enabled logical bits
  uint32_t seen;                  // secondaries seen pending
  uint32_t count[WHAL_INTR_SECONDARIES];
  uint32_t last[WHAL_INTR_SECONDARIES];
  uint32_t acc[WHAL_INTR_SECONDARIES][2];
  uint32_t rx_mode;               // 0x84 or 0x87
  uint32_t mtu_registered;        // MTU back-off expiry: bit per transmit queue
  uint32_t mtu_expired;           // back-off expiries the line's direct handler took
  whal_tx_pause_entry tx_pause[WHAL_INTR_TX_PAUSE_HISTORY];
  uint8_t tx_pause_next;
  uint8_t wapi_keyid[4];          // WAPI key-id search per key index, re-applied by reset
  uint8_t wapi_keyid_set[4];
};
extern whal_intr_state g_whal_intr_state[2];

// Clears every MAC's interrupt state (whalAttach).
void whal_intr_state_clear(void);
// Fills *mask with the MAC's logical pending bits and returns 0; returns 32
// without touching *mask while the MAC's power manager reports it off. A
// pending secondary 9 is fatal.
uint32_t whalGetPendingInterrupts(whal_mac_ctx* mac, uint32_t* mask);
void whalEnableInterrupts(whal_mac_ctx* mac, uint32_t mask);
void whalDisableInterrupts(whal_mac_ctx* mac, uint32_t mask);
void whalTxResumeKick(whal_mac_ctx* mac);
void whalAckRxInterrupts(whal_mac_ctx* mac);
// Registers transmit queue `queue`'s MTU back-off expiry source (bit of
// secondary 7); a queue registered twice asserts.
void whalRegisterMTUBkoffExpiryInterrupt(whal_mac_ctx* mac, uint32_t queue);
void whal_tx_pause_history_record(whal_mac_ctx* mac, uint32_t caller);
// WAPI key-id search of key index 0 to 3 (another index asserts).
void whalSetWapiKeyidSearch(whal_mac_ctx* mac, uint32_t key_index, uint32_t enable);
struct whal_pattern_set {
  uint32_t set;     // 0 or 1
  uint32_t mode;    // 2 bits
  uint32_t words[8];
  uint32_t ctrl;    // 6 bits
};
void whalProgramPatternSet(whal_mac_ctx* mac, const whal_pattern_set* p);
void whal_css_set_wake_req(uint32_t value);
// Registers the MTU back-off operations of lines 6 and 7 with the threads.
void whal_intr_thread_register(void);
