// What the interim management send by reference (interim_swba.cpp) saw;
// it goes with the definition when the lower MAC's send path lands.
#pragma once
#include <stdint.h>

enum : uint32_t { INTERIM_SWBA_SENDS = 64, INTERIM_SWBA_HDR_BYTES = 24 };
struct interim_swba_send {
  uint32_t pdev_id;
  void* peer;
  uint32_t tid;
  uint64_t paddr;
  uint32_t len;
  uint32_t desc_word;
  uint64_t time_us;
  uint8_t hdr[INTERIM_SWBA_HDR_BYTES];   // the frame's first bytes (zero when not readable)
};
struct interim_swba_state {
  uint32_t sends;                          // every send, kept in log[sends % 64]
  interim_swba_send log[INTERIM_SWBA_SENDS];
  uint32_t refuse;                         // knob: the next sends are refused with status 2 (counts down)
  uint32_t hold;                           // knob: completions wait for interim_swba_complete
  void* held_arg[INTERIM_SWBA_SENDS];
  void (*held_fn[INTERIM_SWBA_SENDS])(void*, struct wal_peer*, struct wlan_buf_desc*, uint32_t, const void*);
  uint32_t held_count;
  // The transmit blocks of the pause module (interim): requests counted,
  // the last masks, and responses held for a test when `hold_blocks` is set.
  uint32_t block_enables, block_disables;
  uint32_t last_block_mask, last_unblock_mask, last_module;
  uint32_t hold_blocks;
};
extern interim_swba_state interim_swba;
// Completes the oldest held send with `status`; false when none is held.
bool interim_swba_complete(uint32_t status);
// Answers the oldest held block request; false when none is held.
bool interim_swba_block_complete(void);
