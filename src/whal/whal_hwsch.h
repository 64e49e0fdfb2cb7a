// The hardware scheduler rings of a MAC: twelve command rings of 52-byte
// commands (one per hardware transmit queue) and one status ring. The
// firmware fills commands and moves a ring's write index; the hardware
// consumes them, moves the ring's tail and writes status entries whose read
// index the firmware moves on. Misuse (a ring id above 11, a full ring, a
// release with nothing new) is a fatal assert naming the operation.
#pragma once

#include "whal/whal_regs.h"
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_HWSCH_CMD_RINGS = 12,
  WHAL_HWSCH_STATUS_RING = 12,      // index of the status ring's record
  WHAL_HWSCH_RINGS = 13,
  WHAL_HWSCH_CMD_WORDS = 13,
  WHAL_HWSCH_CMD_BYTES = 52,
  WHAL_HWSCH_CMD_RING_SIZE = 3,
  WHAL_HWSCH_STATUS_ENTRY_BYTES = 208,
  WHAL_HWSCH_NO_RING = 12,          // whal_hwsch_find_txpcu_wait_ring: none waits
  WHAL_HWSCH_REFUSED_IDX = 239,     // an 8-bit index read while access is refused
  // whal_hwsch_check_and_recover_hang
  WHAL_HWSCH_HANG_REASON_SCHED = 0,
  WHAL_HWSCH_HANG_REASON_TXPCU = 1,
  WHAL_HWSCH_HANG_REASON_RING = 2,
  WHAL_HWSCH_NO_HANG = 0,
  WHAL_HWSCH_HANG_ON_TXPCU_WAIT = 1,
  WHAL_HWSCH_STUCK_IN_WAIT_STATE = 2,
};

// The firmware's state of one ring (13 per MAC: the command rings, then the
// status ring).
struct whal_hwsch_ring {
  uintptr_t mem;          // ring memory (52-byte entries for a command ring)
  uint8_t prod_idx;       // command ring: next entry to fill; status ring: last hardware index read
  uint8_t cons_idx;       // command ring: last hardware tail read; status ring: the firmware's read index
  uint8_t size;
  uint8_t param;
  uint16_t seq;           // command tag: 12-bit sequence, ring id in bits 12-15
  uint16_t active;
  uint32_t no_progress_count;
  uint32_t last_state;
  uint32_t recover_count;
  uint32_t txpcu_wait_count;
  uint32_t check_count;
  uint32_t last_recover_time;
  uint32_t last_txpcu_wait_time;
  uint32_t last_check_time;
};
extern whal_hwsch_ring g_whal_hwsch_ring[2][WHAL_HWSCH_RINGS];

// Clears the MAC's ring records (whalAttach).
void whal_hwsch_state_clear(whal_mac_ctx* mac);
// The status ring record of the pdev attach: memory (`size` entries of 208
// bytes), indices 0, active; its base and size registers are programmed.
void whal_hwsch_setup_status_ring(whal_mac_ctx* mac, void* mem, uint8_t size);
// Allocates and programs command ring `ring` (3 entries).
void whal_hwsch_setup_cmd_ring(whal_mac_ctx* mac, uint32_t ring);
void whal_hwsch_prog_ring(whal_mac_ctx* mac, uint32_t ring);
// Whether command ring `ring` is set up (its `active`; 0 for a ring id above 11),
// so that a reset programs it again.
uint32_t whal_hwsch_ring_active(whal_mac_ctx* mac, uint32_t ring);
// Writes one command into `ring`. `cmd` points at the two leading words of a
// PPDU descriptor; the 13 command words follow them. The write index is
// left to whal_hwsch_trig_cmd_ring.
void whal_hwsch_post_cmd(whal_mac_ctx* mac, uint32_t ring, void* cmd);
void whal_hwsch_trig_cmd_ring(whal_mac_ctx* mac, uint32_t ring);
// The status ring's hardware index (also kept in its record); 239 while refused.
uint32_t whal_hwsch_get_status_hw_idx(whal_mac_ctx* mac);
// Releases `n` consumed status entries (fatal when there is no new status).
void whal_hwsch_status_fwd_tail_idx(whal_mac_ctx* mac, uint32_t n);
void whal_hwsch_toggle_ring_ctrl(whal_mac_ctx* mac, uint32_t ring);
void whal_hwsch_write_pause_mask(uint32_t mac_regs, uint32_t mask);
void whal_hwsch_write_pause_mask_inv(uint32_t mac_regs, uint32_t mask);
void whal_hwsch_unpause_rings_by_mask(whal_mac_ctx* mac, uint32_t mask);
void whal_hwsch_unpause_ring(whal_mac_ctx* mac, uint32_t ring, uint32_t toggle);
void whal_hwsch_sync_hw_tails(whal_mac_ctx* mac);
void whal_hwsch_recover_kick(whal_mac_ctx* mac, uint32_t ring_mask);
// The last ring whose scheduler state waits on the TXPCU, or 12.
uint32_t whal_hwsch_find_txpcu_wait_ring(whal_mac_ctx* mac);
// 0 no hang, 1 a ring waits on the TXPCU, 2 the ring is stuck in a wait state.
uint32_t whal_hwsch_check_and_recover_hang(whal_mac_ctx* mac, uint32_t reason, uint32_t ring);
// Bit 22 of the scheduler status; 0 while access is refused.
uint32_t whal_hwsch_hang_indicated(whal_mac_ctx* mac);
