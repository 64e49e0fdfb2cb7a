// The lower MAC's record-pool context: a pool of 96-byte records and a pool
// of 48-byte records, made once at the SoC attach: the access point's
// power-save instances and vdev records (wlan/power/wal/wal_ps_buf.h, whose
// set-up registers the handler of thread message 5).
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"

enum : uint32_t {
  WLAN_REC_POOL_BIG_BYTES = 96,
  WLAN_REC_POOL_SMALL_BYTES = 48,
  WLAN_REC_POOL_FLAGS = 9,  // released records zero-filled, from arena 3 (bit 3)
};

// 28 bytes on the target: the two pools, their counts and a release count.
struct wlan_rec_pool_ctx {
  pool_ctxt* big;      // 96-byte records
  pool_ctxt* small;    // 48-byte records
  uint32_t big_count;
  uint32_t small_count;
  uint32_t released;
};
extern wlan_rec_pool_ctx* g_wlan_rec_pool_ctx;

// Makes the context from arena 3 with `big_count` 96-byte and `small_count`
// 48-byte records (the SoC attach passes max_peers - ba_cfg + word 40 and
// word 39 + max_vdevs). Returns the
// context; a pool the arena cannot hold asserts in the pool layer.
wlan_rec_pool_ctx* wlan_rec_pool_ctx_init(uint32_t big_count, uint32_t small_count);
