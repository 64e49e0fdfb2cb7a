// Interim definitions of the management send by reference with its
// completion pair and of the transmit block requests, until the lower MAC's
// local-frame path and its pause module land: each records what it is given
// and answers on the caller's thread (or holds the answer for a test).
#include "wal/core/interim_swba.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_wmm.h"

WLAN_BSS interim_swba_state interim_swba;

// Stands in for the management send by reference: recorded, completed with status 0.
uint32_t wal_mgmt_frame_send_with_rate(wal_pdev* pdev, void* peer, uint32_t tid, uint16_t, const uint8_t* hdr,
                                       uint64_t paddr, uint32_t len, const wal_local_txcomp_pair* comp,
                                       uint32_t desc_word, uint32_t, wlan_buf_desc*, uint32_t) {
  interim_swba_state& s = interim_swba;
  if (s.refuse) {
    --s.refuse;
    return 2;
  }
  interim_swba_send& e = s.log[s.sends % INTERIM_SWBA_SENDS];
  e = {};
  e.pdev_id = pdev ? pdev->pdev_id : 0;
  e.peer = peer;
  e.tid = tid;
  e.paddr = paddr;
  e.len = len;
  e.desc_word = desc_word;
  e.time_us = cmnos_get_time_us64();
  if (hdr) memcpy(e.hdr, hdr, len < INTERIM_SWBA_HDR_BYTES ? len : INTERIM_SWBA_HDR_BYTES);
  ++s.sends;
  if (!comp || !comp->completion_fn) return 0;
  if (s.hold && s.held_count < INTERIM_SWBA_SENDS) {
    s.held_arg[s.held_count] = comp->completion_arg;
    s.held_fn[s.held_count++] = comp->completion_fn;
    return 0;
  }
  comp->completion_fn(comp->completion_arg, static_cast<wal_peer*>(peer), nullptr, 0, nullptr);
  return 0;
}

bool interim_swba_complete(uint32_t status) {
  interim_swba_state& s = interim_swba;
  if (!s.held_count) return false;
  void* arg = s.held_arg[0];
  auto fn = s.held_fn[0];
  memmove(s.held_arg, s.held_arg + 1, (s.held_count - 1) * sizeof s.held_arg[0]);
  memmove(s.held_fn, s.held_fn + 1, (s.held_count - 1) * sizeof s.held_fn[0]);
  --s.held_count;
  fn(arg, nullptr, nullptr, status, nullptr);
  return true;
}

namespace {
enum : uint32_t { HELD_BLOCKS = 16 };
WLAN_BSS wal_pause_rsp interim_swba_held_blocks[HELD_BLOCKS];
WLAN_BSS uint32_t interim_swba_held_block_count;
uint32_t answer(const wal_pause_rsp& r) {
  if (!r.cb) return 0;
  if (interim_swba.hold_blocks && interim_swba_held_block_count < HELD_BLOCKS) {
    interim_swba_held_blocks[interim_swba_held_block_count++] = r;
    return 0;
  }
  r.cb(r.arg, &r);
  return 0;
}
}  // namespace

// Stand in for the transmit block of a peer's TIDs: counted, answered at once.
uint32_t wal_connection_block_enable(wal_peer* peer, uint32_t module, uint32_t mask, uint32_t, wal_pause_cb cb,
                                     void* arg) {
  ++interim_swba.block_enables;
  interim_swba.last_block_mask = mask;
  interim_swba.last_module = module;
  return answer({WAL_PAUSE_RSP_BLOCK, cb, arg, 0, peer, module, mask, 0});
}
uint32_t wal_connection_block_disable(wal_peer* peer, uint32_t module, uint32_t mask, wal_pause_cb cb, void* arg) {
  ++interim_swba.block_disables;
  interim_swba.last_unblock_mask = mask;
  interim_swba.last_module = module;
  return answer({WAL_PAUSE_RSP_BLOCK, cb, arg, 0, peer, module, 0, mask});
}
bool interim_swba_block_complete(void) {
  if (!interim_swba_held_block_count) return false;
  const wal_pause_rsp r = interim_swba_held_blocks[0];
  memmove(interim_swba_held_blocks, interim_swba_held_blocks + 1,
          (interim_swba_held_block_count - 1) * sizeof interim_swba_held_blocks[0]);
  --interim_swba_held_block_count;
  r.cb(r.arg, &r);
  return true;
}
