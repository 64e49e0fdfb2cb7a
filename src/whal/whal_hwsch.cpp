// Hardware scheduler rings.
//
// The transmit path posts 52-byte commands into a command ring (one per
// hardware transmit queue, three entries each) and then triggers the ring:
// the trigger writes the firmware's write index, which hands every command
// posted so far to the hardware. The hardware moves the ring's tail as it
// consumes commands and writes one status entry per PPDU into the status
// ring; the transmit completion releases those entries by moving the status
// read index. Between post and trigger the command and the data it points at
// are made visible to the hardware (copied word by word or as one block,
// with the cache cleaned where the hardware version needs it). Pause and
// unpause work on the ring control mask and the paused-rings register; the
// hang checks read the scheduler's debug state per ring and can kick a ring
// through the recovery registers. Nothing here takes a lock: each MAC's rings
// are driven from the thread that owns its transmit path.
#include "whal/whal_hwsch.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_hwsch");

WLAN_BSS whal_hwsch_ring g_whal_hwsch_ring[2][WHAL_HWSCH_RINGS];

namespace {
enum : uint32_t {
  RING_ARENA_MAC0 = 5,
  RING_ARENA_MAC1 = 7,
  RING_ALIGN = 4,
  RING_BYTES = WHAL_HWSCH_CMD_RING_SIZE * WHAL_HWSCH_CMD_BYTES,
  TAG_SEQ_MASK = 0xfff,
  TAG_RING_SHIFT = 12,
  CMD_TAG_MASK = 0xffff,
  CMD_DATA_LO = 5,             // command words 5 and 6: the data's physical address
  CMD_DATA_HI = 6,
  CMD_DATA_EXTRA = 104,        // bytes cleaned past the data's u16 length
  CMD_CLEAN_SPAN = 83,
  PHYS_HI_BITS = 0x1f,         // address bits 32 to 36
  CTRL_MASK_RINGS = 0xffff,
  DBG_SELECT_SCHED = 0x100,
  DBG_SELECT_RING = 0x1300,
  DBG_UPPER_MASK = 0x3f,
  HANG_PATTERN_MASK = 0x3c0f,
  HANG_PATTERN = 0xc06,
  HANG_UPPER_BIT = 1u << 5,
  WAIT_STATE_MASK = 0x1f,
  TXPCU_STATE_MASK = 0x3f,
  TXPCU_STATE_MAX = 21,
  TXPCU_STATE_STUCK = 21,
  SCHED_HANG_BIT = 1u << 22,
  RECOVERY_GO = 1u << 31,
  SW_EVENT_RECOVER = 9,
};
constexpr wlan_field32 DBG_HANG_RING = {6, 4};

whal_hwsch_ring& rec(const whal_mac_ctx* mac, uint32_t ring) { return g_whal_hwsch_ring[mac->mac_id & 1][ring]; }
uint32_t ring_reg(const whal_mac_ctx* mac, uint32_t off, uint32_t ring) { return mac->mac_regs + off + 4 * ring; }
// The 8-bit hardware tail of a command ring (239 while refused).
uint8_t read_tail(const whal_mac_ctx* mac, uint32_t ring) {
  return (uint8_t)whal_rd(ring_reg(mac, WHAL_HWSCH_RING_TAIL, ring));
}
uint8_t next_idx(uint8_t idx, uint8_t size) { return (uint8_t)(idx + 1 >= size ? 0 : idx + 1); }

// The return addresses of the calling operation and of its caller (r0, r1 of
// every diagnostic).
#define HWSCH_CALLERS (uint32_t)cmnos_return_address(0), (uint32_t)cmnos_return_address(1)

uint32_t global_count(whal_mac_ctx* mac) { return (uint32_t)whalGetGlobalCount(mac); }

void clean_cmd_entry(uintptr_t entry) {
  const uintptr_t line = entry & ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
  const uint32_t len = ((uint32_t)(entry - line) + CMD_CLEAN_SPAN) & ~(CMNOS_CACHE_LINE_BYTES - 1);
  cmnos_cache_clean(line, len);
}

// Reads the ring's debug state through debug select `select`.
void read_debug_state(whal_mac_ctx* mac, uint32_t select, uint32_t* low, uint32_t* upper) {
  whal_wr(mac->mac_regs + WHAL_HWSCH_DEBUG_SELECT, select);
  *low = whal_rd(mac->mac_regs + WHAL_HWSCH_DEBUG_STATE_LOW);
  *upper = whal_rd(mac->mac_regs + WHAL_HWSCH_DEBUG_STATE_UPPER) & DBG_UPPER_MASK;
}
}  // namespace

void whal_hwsch_state_clear(whal_mac_ctx* mac) { memset(g_whal_hwsch_ring[mac->mac_id & 1], 0, sizeof g_whal_hwsch_ring[0]); }

void whal_hwsch_setup_status_ring(whal_mac_ctx* mac, void* mem, uint8_t size) {
  A_ASSERT(mem && size);
  whal_hwsch_ring& s = rec(mac, WHAL_HWSCH_STATUS_RING);
  memset(&s, 0, sizeof s);
  s.mem = (uintptr_t)mem;
  s.size = size;
  s.active = 1;
  const uint64_t pa = convert_virt_to_phys(s.mem);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_BASE_LO, (uint32_t)pa);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_BASE_HI, (uint32_t)(pa >> 32) & PHYS_HI_BITS);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_SIZE, size);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX, 0);
}

void whal_hwsch_setup_cmd_ring(whal_mac_ctx* mac, uint32_t ring) {
  if (ring >= WHAL_HWSCH_CMD_RINGS) cmnos_assert(cmnos_assert_file_, "whal_hwsch_setup_cmd_ring", __LINE__);
  uint32_t arena = CMNOS_ARENA_SHARED;
  if (mac->flags & WHAL_FLAG_DESC_COPY) {
    if (mac->mac_id > 1) cmnos_assert(cmnos_assert_file_, "whal_hwsch_setup_cmd_ring", __LINE__);
    arena = mac->mac_id ? RING_ARENA_MAC1 : RING_ARENA_MAC0;
  }
  uint8_t* raw = static_cast<uint8_t*>(cmnos_allocram_base(arena, RING_BYTES + RING_ALIGN));
  const uintptr_t mem = ((uintptr_t)raw + RING_ALIGN - 1) & ~(uintptr_t)(RING_ALIGN - 1);
  if (mac->flags & WHAL_FLAG_CACHE_CLEAN) cmnos_cache_clean(mem, RING_BYTES);
  whal_hwsch_ring& r = rec(mac, ring);
  memset(&r, 0, sizeof r);
  r.mem = mem;
  r.size = WHAL_HWSCH_CMD_RING_SIZE;
  r.active = 1;
  whal_hwsch_prog_ring(mac, ring);
}

void whal_hwsch_prog_ring(whal_mac_ctx* mac, uint32_t ring) {
  A_ASSERT(ring < WHAL_HWSCH_CMD_RINGS);
  const whal_hwsch_ring& r = rec(mac, ring);
  const uint64_t pa = convert_virt_to_phys(r.mem);
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_BASE_LO, ring), (uint32_t)pa);
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_BASE_HI, ring), (uint32_t)(pa >> 32) & PHYS_HI_BITS);
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_SIZE, ring), r.size);
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_PARAM, ring), r.param);
}

uint32_t whal_hwsch_ring_active(whal_mac_ctx* mac, uint32_t ring) {
  return ring < WHAL_HWSCH_CMD_RINGS ? rec(mac, ring).active : 0u;
}

void whal_hwsch_post_cmd(whal_mac_ctx* mac, uint32_t ring, void* cmd) {
  if (ring >= WHAL_HWSCH_CMD_RINGS) cmnos_assert(cmnos_assert_file_, "whal_hwsch_post_cmd", __LINE__);
  whal_hwsch_ring& r = rec(mac, ring);
  r.cons_idx = read_tail(mac, ring);
  const uint32_t used = (uint32_t)(r.prod_idx - r.cons_idx) + (r.prod_idx < r.cons_idx ? r.size : 0u);
  if ((uint32_t)r.size - 1 <= used) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MACID=%d-r0=%x,r1=%x whal_hwsch_post_cmd: ring full", mac->mac_id, HWSCH_CALLERS);
    cmnos_assert(cmnos_assert_file_, "whal_hwsch_post_cmd", __LINE__);
  }
  if (ring == 0 && (!whal_reg_access_allowed() || (whal_rd(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS) & 1)))
    cmnos_assert(cmnos_assert_file_, "whal_hwsch_post_cmd", __LINE__);

  const uintptr_t entry = r.mem + (uintptr_t)WHAL_HWSCH_CMD_BYTES * r.prod_idx;
  uint8_t* words = static_cast<uint8_t*>(cmd) + WHAL_PPDU_DESC_CMD_OFFSET;
  r.seq = (uint16_t)(((r.seq + 1) & TAG_SEQ_MASK) | ring << TAG_RING_SHIFT);
  wlan_put_le32(words, (wlan_get_le32(words) & ~(uint32_t)CMD_TAG_MASK) | r.seq);
  if (mac->flags & WHAL_FLAG_DESC_COPY) {
    for (uint32_t i = 0; i < WHAL_HWSCH_CMD_WORDS; ++i)
      wlan_put_le32(reinterpret_cast<uint8_t*>(entry) + 4 * i, wlan_get_le32(words + 4 * i));
  } else {
    memcpy(reinterpret_cast<void*>(entry), words, WHAL_HWSCH_CMD_BYTES);
  }
  if (mac->flags & WHAL_FLAG_CACHE_CLEAN) clean_cmd_entry(entry);

  const uint64_t pa = wlan_get_le32(words + 4 * CMD_DATA_LO) |
                      (uint64_t)(wlan_get_le32(words + 4 * CMD_DATA_HI) & PHYS_HI_BITS) << 32;
  const uintptr_t data = convert_phys_to_virt(pa);
  if (data == PLAT_MEM_REGION_NO_VIRT) cmnos_assert(cmnos_assert_file_, "whal_hwsch_post_cmd", __LINE__);
  cmnos_cache_clean(data, (uint32_t)wlan_get_le16(reinterpret_cast<const void*>(data)) + CMD_DATA_EXTRA);
  r.prod_idx = next_idx(r.prod_idx, r.size);
}

void whal_hwsch_trig_cmd_ring(whal_mac_ctx* mac, uint32_t ring) {
  if (ring >= WHAL_HWSCH_CMD_RINGS) cmnos_assert(cmnos_assert_file_, "whal_hwsch_trig_cmd_ring", __LINE__);
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_WRITE_IDX, ring), rec(mac, ring).prod_idx);
}

uint32_t whal_hwsch_get_status_hw_idx(whal_mac_ctx* mac) {
  const uint8_t idx = (uint8_t)whal_rd(mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX);
  rec(mac, WHAL_HWSCH_STATUS_RING).prod_idx = idx;
  return idx;
}

void whal_hwsch_status_fwd_tail_idx(whal_mac_ctx* mac, uint32_t n) {
  whal_hwsch_ring& s = rec(mac, WHAL_HWSCH_STATUS_RING);
  whal_hwsch_get_status_hw_idx(mac);
  if (s.prod_idx == s.cons_idx) cmnos_assert(cmnos_assert_file_, "whal_hwsch_status_fwd_tail_idx", __LINE__);
  for (uint32_t i = 0; i < n; ++i) s.cons_idx = next_idx(s.cons_idx, s.size);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX, s.cons_idx);
}

void whal_hwsch_toggle_ring_ctrl(whal_mac_ctx* mac, uint32_t ring) {
  const uint32_t a = mac->mac_regs + WHAL_HWSCH_RING_CTRL_MASK;
  const uint32_t v = whal_rd(a);
  whal_wr(a, v & ~(1u << ring));
  whal_wr(a, v | 1u << ring);
}

void whal_hwsch_write_pause_mask(uint32_t mac_regs, uint32_t mask) {
  const uint32_t a = mac_regs + WHAL_HWSCH_RING_CTRL_MASK;
  whal_wr(a, (whal_rd(a) & ~(uint32_t)CTRL_MASK_RINGS) | (mask & CTRL_MASK_RINGS));
}

void whal_hwsch_write_pause_mask_inv(uint32_t mac_regs, uint32_t mask) { whal_hwsch_write_pause_mask(mac_regs, ~mask); }

void whal_hwsch_unpause_rings_by_mask(whal_mac_ctx* mac, uint32_t mask) {
  const uint32_t free_mask = whal_tx_state_of(mac)->free_mask;
  for (uint32_t ring = 0; ring < WHAL_HWSCH_CMD_RINGS; ++ring) {
    if (!(mask & 1u << ring) || (free_mask & 1u << ring)) continue;
    if (read_tail(mac, ring) == rec(mac, ring).prod_idx)
      cmnos_assert(cmnos_assert_file_, "whal_hwsch_unpause_rings_by_mask", __LINE__);
  }
  whal_wr(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS, mask);
}

void whal_hwsch_unpause_ring(whal_mac_ctx* mac, uint32_t ring, uint32_t toggle) {
  if (ring >= WHAL_HWSCH_CMD_RINGS) cmnos_assert(cmnos_assert_file_, "whal_hwsch_unpause_ring", __LINE__);
  if (toggle) {
    whal_hwsch_toggle_ring_ctrl(mac, ring);
  } else if (!(whal_rd(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS) & 1u << ring)) {
    cmnos_assert(cmnos_assert_file_, "whal_hwsch_unpause_ring", __LINE__);
  }
  whal_hwsch_ring& r = rec(mac, ring);
  const uint8_t tail = read_tail(mac, ring);
  r.prod_idx = r.cons_idx = tail;
  whal_wr(ring_reg(mac, WHAL_HWSCH_RING_WRITE_IDX, ring), tail);
  whal_wr(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS, 1u << ring);
}

void whal_hwsch_sync_hw_tails(whal_mac_ctx* mac) {
  for (uint32_t ring = 0; ring < WHAL_HWSCH_CMD_RINGS; ++ring) {
    whal_hwsch_ring& r = rec(mac, ring);
    r.prod_idx = r.cons_idx = read_tail(mac, ring);
  }
  whal_hwsch_ring& s = rec(mac, WHAL_HWSCH_STATUS_RING);
  const uint8_t idx = (uint8_t)whal_rd(mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX);
  s.prod_idx = s.cons_idx = idx;
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX, idx);
}

void whal_hwsch_recover_kick(whal_mac_ctx* mac, uint32_t ring_mask) {
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_CTRL, 0);
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_RING_MASK, ring_mask);
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_RING_MASK, ring_mask | RECOVERY_GO);
}

uint32_t whal_hwsch_find_txpcu_wait_ring(whal_mac_ctx* mac) {
  uint32_t found = WHAL_HWSCH_NO_RING;
  for (uint32_t ring = 0; ring < WHAL_HWSCH_CMD_RINGS; ++ring) {
    const uint32_t select = DBG_SELECT_RING + 0x100 * ring;
    whal_wr(mac->mac_regs + WHAL_HWSCH_DEBUG_SELECT, select);
    const uint32_t state = whal_rd(mac->mac_regs + WHAL_HWSCH_DEBUG_STATE_LOW);
    WLAN_MSG(MSG_LEGACY_LOW, "whal_hwsch_find_txpcu_wait_ring: dbg_sel=0x%x state=0x%x", select, state);
    const uint32_t s = state & WAIT_STATE_MASK;
    if (s == 16 || s == 10) {
      WLAN_PRINTF(MSG_LEGACY_ERROR,
                  "MACID=%d-r0=%x,r1=%x hwsch_recover_hang(WHAL_HWSCH_HANG_ON_TXPCU_WAIT): ring=%d", mac->mac_id,
                  HWSCH_CALLERS, ring);
      found = ring;
    }
  }
  return found;
}

uint32_t whal_hwsch_check_and_recover_hang(whal_mac_ctx* mac, uint32_t reason, uint32_t ring) {
  uint32_t low = 0, upper = 0;
  switch (reason) {
    case WHAL_HWSCH_HANG_REASON_SCHED: {
      read_debug_state(mac, DBG_SELECT_SCHED, &low, &upper);
      WLAN_MSG(MSG_LEGACY_MED, "whal_hwsch_check_and_recover_hang: state 0x%x upper 0x%x", low, upper);
      if ((low & HANG_PATTERN_MASK) != HANG_PATTERN || !(upper & HANG_UPPER_BIT)) return WHAL_HWSCH_NO_HANG;
      const uint32_t hung = DBG_HANG_RING.get(low);
      WLAN_PRINTF(MSG_LEGACY_ERROR, "MACID=%d-r0=%x,r1=%x hwsch_recover_hang: hang_reason= %d ring=%d", mac->mac_id,
                  HWSCH_CALLERS, reason, hung);
      if (hung == WHAL_HWSCH_NO_RING) return WHAL_HWSCH_NO_HANG;
      if (hung > WHAL_HWSCH_NO_RING) cmnos_assert(cmnos_assert_file_, "whal_hwsch_check_and_recover_hang", __LINE__);
      whal_hwsch_ring& r = rec(mac, hung);
      r.cons_idx = read_tail(mac, hung);
      if (r.cons_idx == r.prod_idx) {
        ++r.no_progress_count;
        WLAN_MSG(MSG_LEGACY_ERROR, "whal_hwsch_check_and_recover_hang: ring %d idle, prod %d cons %d", hung,
                 r.prod_idx, r.cons_idx);
        return WHAL_HWSCH_NO_HANG;
      }
      if (hung == 0) whal_tracer_log_sw_event(mac, SW_EVENT_RECOVER, 0, 0);
      ++r.recover_count;
      r.last_recover_time = global_count(mac);
      whal_hwsch_recover_kick(mac, 1u << hung);
      return WHAL_HWSCH_NO_HANG;
    }
    case WHAL_HWSCH_HANG_REASON_TXPCU: {
      const uint32_t state = whal_rd(mac->mac_regs + WHAL_TXPCU_STATE);
      WLAN_MSG(MSG_LEGACY_MED, "whal_hwsch_check_and_recover_hang: TXPCU state 0x%x", state);
      const uint32_t s = state & TXPCU_STATE_MASK;
      if (s > TXPCU_STATE_MAX) return WHAL_HWSCH_NO_HANG;
      if (s == TXPCU_STATE_STUCK) return WHAL_HWSCH_STUCK_IN_WAIT_STATE;
      if (s != 12 && s != 15 && s != 16 && s != 20) return WHAL_HWSCH_NO_HANG;
      const uint32_t wait = whal_hwsch_find_txpcu_wait_ring(mac);
      if (wait > WHAL_HWSCH_NO_RING) cmnos_assert(cmnos_assert_file_, "whal_hwsch_check_and_recover_hang", __LINE__);
      whal_hwsch_ring& r = rec(mac, wait);  // the status ring's record when none waits
      ++r.txpcu_wait_count;
      r.last_txpcu_wait_time = global_count(mac);
      return WHAL_HWSCH_HANG_ON_TXPCU_WAIT;
    }
    case WHAL_HWSCH_HANG_REASON_RING: {
      if (ring >= WHAL_HWSCH_CMD_RINGS) cmnos_assert(cmnos_assert_file_, "whal_hwsch_check_and_recover_hang", __LINE__);
      const uint32_t select = DBG_SELECT_RING + (ring << 8);
      read_debug_state(mac, select, &low, &upper);
      WLAN_PRINTF(MSG_LEGACY_MED,
                  "MACID=%d-r0=%x,r1=%x hwsch_check_hang(reason=%d): ring_index=%d dbg_sel=0x%x,upper=0x%x, lower=0x%x",
                  mac->mac_id, HWSCH_CALLERS, reason, ring, select, upper, low);
      whal_hwsch_ring& r = rec(mac, ring);
      ++r.check_count;
      r.last_check_time = global_count(mac);
      r.last_state = low;
      const uint32_t s = low & WAIT_STATE_MASK;
      if (s == 10 || s == 15 || s == 16) {
        WLAN_PRINTF(MSG_LEGACY_ERROR,
                    "MACID=%d-r0=%x,r1=%x hwsch_check_hang(reason=%d): WHAL_HWSCH_STUCK_IN WAIT_STATE ring=%d",
                    mac->mac_id, HWSCH_CALLERS, reason, ring);
        return WHAL_HWSCH_STUCK_IN_WAIT_STATE;
      }
      WLAN_PRINTF(MSG_LEGACY_LOW, "MACID=%d-r0=%x,r1=%x hwsch_check_hang(reason=%d): ring=%d no stuck", mac->mac_id,
                  HWSCH_CALLERS, reason, ring);
      return WHAL_HWSCH_NO_HANG;
    }
    default:
      cmnos_assert(cmnos_assert_file_, "whal_hwsch_check_and_recover_hang", __LINE__);
      return WHAL_HWSCH_NO_HANG;
  }
}

uint32_t whal_hwsch_hang_indicated(whal_mac_ctx* mac) {
  if (!whal_reg_access_allowed()) return 0;
  return (whal_rd(mac->mac_regs + WHAL_HWSCH_SCHED_STATUS) & SCHED_HANG_BIT) ? 1u : 0u;
}
