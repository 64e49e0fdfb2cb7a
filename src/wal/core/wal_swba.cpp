// Software beacon alert (SWBA) and beacon timing.
//
// Access-point and IBSS vdevs beacon from firmware. A beacon configuration
// (`wal_beacon_vdev_set_beacon_config`) reconfigures the pdev's alert
// (`wal_swba_set_and_fire`): it counts the beaconing vdevs, gives them
// their first TBTTs, reports them as pdev event 0x1000 and programs the
// beacon timers of the vdev's TSF slot so that the MAC raises the alert
// 5120 us before each TBTT. At each alert (`wal_swba_intr_callback`, logical
// interrupt bit 4) the handler works out which vdevs beacon now:
//
//   staggered (1)  one vdev per alert, spaced interval / count apart; the
//                  vdev with stagger offset 0 re-aligns the timers when the
//                  MAC's TBTT drifted more than one alert lead away
//   burst (2)      every beaconing vdev at each alert; the first re-aligns
//   spaced (3)     the stored mask, unchanged
//
// and delivers pdev event 0x800 {pdev id, vdev mask}; the beacon builders
// answer with `wal_beacon_vdev_send_beacon_by_ref`, which sends the frame on
// TID 18 while the vdev's previous beacon has completed (otherwise the
// beacon is counted as skipped). A beacon the host hands over whole in a
// network buffer (`wal_beacon_send`) takes the same queue and the same
// completion as a local frame.
//
// Station vdevs get their beacon-tracking timers here: on a hardware TSF
// slot through the MAC, without one through the vdev's TBTT timer.
//
// A beacon interval below one TU or a DTIM period that is no multiple of
// it is refused by the configuration with a log: both come from the host
// or a beacon, and the alert and the station timers divide by the interval.
#include "wal/core/wal_swba.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wal_swba");

namespace {
// Fixed lines the beacon checks report (crash reports and tests match them).
enum : uint32_t {
  LINE_NEXT_VDEV = 234,         // no beaconing vdev to serve next, or its slot past a byte
  LINE_BURST_SLOT = 263,        // a beaconing vdev's slot past the burst masks
  LINE_FIRE_NO_VDEV = 747,      // programming the beacon timers without the vdev
  LINE_FIRE_NO_PDEV = 743,      // programming the beacon timers for a vdev without a pdev
  LINE_FIRE_NO_CTX = 739,       // programming the beacon timers on a pdev without its beacon context
  LINE_FIRE_SLOT = 774,         // a beaconing vdev's slot past the one-word mask
  LINE_FIRE_TOP_SLOT = 855,     // the highest beaconing slot past the masks
  LINE_FIRE_SPACING = 910,      // a zero beacon spacing or interval
  LINE_STAGGER_SERVED = 378,    // the staggered vdev served next past the one-word mask
  LINE_BURST_NO_PEER = 280,     // a burst beacon queued with no peer and none outstanding
  LINE_BY_REF_NO_VDEV = 328,    // a beacon sent by reference without the vdev
};
enum : uint32_t {
  WAIT_BEACON = 2,          // the wait flag of an access point's timers
  BCN_FLAG_SET_BIT2 = 1u << 1,
  BEACON_DESC_KIND = 1,
  BEACON_DESC_ID = 0xffff,
};

struct wake_hold {
  wal_pdev* pdev;
  const char* who;
  wake_hold(wal_pdev* p, const char* w) : pdev(p), who(w) { wal_pm_request(pdev, 2, 0, who, __LINE__, 1); }
  ~wake_hold() { wal_pm_request(pdev, 1, 0, who, __LINE__, 1); }
};

wal_vdev* slot_vdev(const wal_pdev* p, uint32_t i) {
  return i < p->max_vdevs && p->vdev_by_id ? p->vdev_by_id[i] : nullptr;
}
uint32_t wait_flag(const wal_vdev* v) { return v->type == WAL_VDEV_TYPE_AP ? (uint32_t)WAIT_BEACON : 0u; }
uint32_t highest_bit(uint32_t m) { return 31u - (uint32_t)__builtin_clz(m); }

void program_timers(wal_pdev* p, const wal_vdev* v, uint64_t tbtt, uint32_t period, uint32_t wait) {
  const whal_bcn_timer_params t = {(uint32_t)tbtt, (uint32_t)(tbtt >> 32), period, 0, WAL_SWBA_ALERT_LEAD_US, wait};
  whalSetBeaconTimers(p->mac_ctx, v->tsf_id, &t);
}
// Re-aligns the timers with the alert off around the write.
void reprogram_timers(wal_pdev* p, const wal_vdev* v, uint64_t tbtt, uint32_t period) {
  wal_swba_intr_disable(p->mac_ctx);
  program_timers(p, v, tbtt, period, wait_flag(v));
  wal_swba_intr_enable(p->mac_ctx);
}

// Maps a frame's physical address to firmware memory when the whole frame
// lies in one region (null otherwise: the header is not readable here).
const uint8_t* frame_header(uint64_t addr, uint32_t len) {
  if (!addr || !len) return nullptr;
  const uintptr_t first = convert_phys_to_virt(addr);
  const uintptr_t last = convert_phys_to_virt(addr + len - 1);
  if (first == PLAT_MEM_REGION_NO_VIRT || last == PLAT_MEM_REGION_NO_VIRT || last - first != len - 1) return nullptr;
  return reinterpret_cast<const uint8_t*>(first);
}

void beacon_tx_done_pair(void* arg, wal_peer*, wlan_buf_desc*, uint32_t status, const uint8_t*) {
  wal_beacon_tx_done(static_cast<wal_vdev*>(arg), status);
}

// The vdev's own peer: its self peer on the pdev, its BSS peer, or the
// peer of the vdev's own address (an access point's).
wal_peer* own_peer(wal_vdev* v) {
  const wal_pdev* p = v->pdev;
  if (p && p->pdev_id < WAL_MAX_MACS && v->self_peer[p->pdev_id]) return v->self_peer[p->pdev_id];
  if (v->bss_peer) return v->bss_peer;
  for (wal_peer* q = v->peer_head; q; q = q->next)
    if (!memcmp(q->mac_addr, v->mac_addr, 6)) return q;
  return nullptr;
}

uint32_t beacon_txq_of(const whal_mac_ctx* mac) {
  const whal_tx_state* s = mac ? whal_tx_state_of(mac) : nullptr;
  for (uint32_t i = 0; s && i < WHAL_TX_QUEUES; ++i)
    if (s->txq[i].type == WHAL_TXQ_TYPE_BEACON) return i;
  return WAL_BEACON_NO_TXQ;
}
}  // namespace

bool wal_swba_vdev_beacons(const wal_vdev* v) {
  return v && (v->flags & (WAL_VDEV_F_UP | WAL_VDEV_F_AP_IBSS)) == (WAL_VDEV_F_UP | WAL_VDEV_F_AP_IBSS);
}

void wal_swba_init(wal_pdev* p) {
  A_ASSERT(p);
  // The arena's fill follows the host's resource configuration: a record
  // that does not fit leaves the pdev without beacons (logged), and the
  // module initialisation that follows reports the shortage.
  if (!p->beacon)
    p->beacon = static_cast<wal_beacon_record*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wal_beacon_record)));
  if (!p->swba)
    p->swba = static_cast<wal_swba_ctx*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wal_swba_ctx)));
  if (!p->beacon || !p->swba) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_swba_init: mac %u: no room for the beacon records", p->pdev_id);
    return;
  }
  *p->beacon = {};
  p->beacon->txq = beacon_txq_of(p->mac_ctx);
  *p->swba = {};
  wal_pdev_set_intr_callback(p, WAL_SWBA_INTR, wal_swba_intr_callback);
}

void wal_swba_intr_enable(whal_mac_ctx* mac) { whalEnableInterrupts(mac, WAL_SWBA_INTR); }
void wal_swba_intr_disable(whal_mac_ctx* mac) { whalDisableInterrupts(mac, WAL_SWBA_INTR); }

uint32_t wal_swba_get_next_vdev_id(wal_vdev** table, uint32_t count, uint32_t current) {
  for (uint32_t step = 1; step <= count; ++step) {
    const uint32_t i = (current + step) % count;
    if (wal_swba_vdev_beacons(table[i])) {
      A_ASSERT_LINE(i < 255, LINE_NEXT_VDEV);
      return i;
    }
  }
  A_ASSERT_LINE(false, LINE_NEXT_VDEV);
  return 0;
}

void wal_swba_get_vdevs_for_burst(wal_pdev* p, uint32_t* count, uint32_t mask[4]) {
  *count = 0;
  for (uint32_t w = 0; w < 4; ++w) mask[w] = 0;
  for (uint32_t i = 0; i < p->max_vdevs; ++i) {
    if (!wal_swba_vdev_beacons(slot_vdev(p, i))) continue;
    A_ASSERT_LINE(i < WAL_SWBA_MAX_VDEVS, LINE_BURST_SLOT);
    mask[i / 32] |= 1u << (i % 32);
    ++*count;
  }
}

void wal_swba_set_and_fire(wal_vdev* v, const wal_swba_cfg* cfg) {
  A_ASSERT_LINE(v, LINE_FIRE_NO_VDEV);
  wal_pdev* p = v->pdev;
  A_ASSERT_LINE(p, LINE_FIRE_NO_PDEV);
  wal_swba_ctx* ctx = p->swba;
  A_ASSERT_LINE(ctx, LINE_FIRE_NO_CTX);
  ctx->cfg = *cfg;
  // The beaconing vdevs' mask and count.
  uint32_t mask = 0, count = 0;
  for (uint32_t i = 0; i < p->max_vdevs; ++i) {
    if (!wal_swba_vdev_beacons(slot_vdev(p, i))) continue;
    A_ASSERT_LINE(i < WAL_SWBA_MAX_VDEVS, LINE_FIRE_SLOT);
    mask |= 1u << i;
    ++count;
  }
  ctx->count = (uint8_t)count;
  wal_swba_intr_disable(p->mac_ctx);
  if (!count || cfg->mode == WAL_SWBA_MODE_NONE || cfg->mode > WAL_SWBA_MODE_SPACED) return;
  // The beacon spacing for the mode.
  const uint32_t mode = cfg->mode, interval = cfg->interval;
  uint32_t spacing;
  if (mode == WAL_SWBA_MODE_BURST) {
    uint32_t burst[4], n = 0;
    wal_swba_get_vdevs_for_burst(p, &n, burst);
    ctx->mask = burst[0];
    spacing = interval;
  } else {
    const uint32_t top = highest_bit(mask);
    A_ASSERT_LINE(top < 128, LINE_FIRE_TOP_SLOT);
    ctx->mask = top < p->max_vdevs ? 1u << top : 0;
    spacing = mode == WAL_SWBA_MODE_SPACED ? cfg->spacing : interval / count;
    ctx->cfg.spacing = spacing;
  }
  // The first beacon time from the TSF.
  A_ASSERT_LINE(spacing != 0 && interval != 0, LINE_FIRE_SPACING);
  const uint64_t tsf = wal_vdev_get_tsf64(v);
  const uint32_t rem = interval - (uint32_t)(tsf % interval);
  uint64_t first = tsf + cfg->tbtt_offset + rem;
  if (rem < WAL_SWBA_MIN_LEAD_US) first += interval;
  // Tell the pdev's listeners which vdevs beacon.
  wal_pdev_event ev{};
  ev.data[0] = mask;
  uint32_t k = 0;
  for (uint32_t i = 0; i < p->max_vdevs && i < WAL_SWBA_MAX_VDEVS; ++i) {
    wal_vdev* b = slot_vdev(p, i);
    if (!wal_swba_vdev_beacons(b)) continue;
    if (mode == WAL_SWBA_MODE_STAGGERED) {
      b->stagger_offset = k * spacing;
      b->next_tbtt = first + b->stagger_offset;
      ev.data[1 + i] = b->stagger_offset + cfg->tbtt_offset;
    } else if (mode == WAL_SWBA_MODE_BURST) {
      b->stagger_offset = 0;
      b->next_tbtt = first;
    }
    ++k;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_swba_set_and_fire: mode %u vdevs 0x%x spacing %u", mode, mask, spacing);
  zn_wal_phy_dev_deliver_event(p, &ev, WAL_PDEV_EVT_SWBA_SET);
  // Program the timers and enable the beacon interrupt.
  program_timers(p, v, first, mode == WAL_SWBA_MODE_SPACED ? (uint32_t)WAL_SWBA_PERIOD_ONCE : spacing, wait_flag(v));
  wal_swba_intr_enable(p->mac_ctx);
}

uint32_t wal_swba_intr_callback(wal_pdev* p) {
  wal_swba_ctx* ctx = p ? p->swba : nullptr;
  if (!ctx) return 0;
  const uint32_t interval = ctx->cfg.interval, spacing = ctx->cfg.spacing;
  uint32_t mask = 0;
  switch (ctx->cfg.mode) {
    case WAL_SWBA_MODE_SPACED:
      mask = ctx->mask;
      break;
    case WAL_SWBA_MODE_BURST: {
      uint32_t burst[4], n = 0;
      wal_swba_get_vdevs_for_burst(p, &n, burst);
      ctx->mask = mask = burst[0];
      if (!mask || !interval) break;
      wal_vdev* v = slot_vdev(p, (uint32_t)__builtin_ctz(mask));
      const uint64_t tsf = wal_vdev_get_tsf64(v);
      const uint32_t rem = interval - (uint32_t)(tsf % interval);
      uint64_t expected = tsf + rem;
      const uint64_t mac_next = whalGetNextTbtt(p->mac_ctx, v->tsf_id);
      if (mac_next != expected) {
        if (rem < WAL_SWBA_MIN_LEAD_US) expected += interval;
        WLAN_MSG(MSG_LEGACY_HIGH, "wal_swba burst: TBTT 0x%x re-aligned to 0x%x", (uint32_t)mac_next,
                 (uint32_t)expected);
        reprogram_timers(p, v, expected, interval);
      }
      for (uint32_t i = 0; i < WAL_SWBA_MAX_VDEVS; ++i)
        if (wal_vdev* b = (mask >> i) & 1 ? slot_vdev(p, i) : nullptr) {
          b->last_tbtt = expected;
          b->next_tbtt = expected + interval;
        }
      break;
    }
    case WAL_SWBA_MODE_STAGGERED: {
      if (!ctx->mask || !interval || !spacing) break;
      const uint32_t n = p->max_vdevs;
      // A beacon interrupt that comes after the pdev's last beaconing vdev
      // left it (moved to the other MAC) has nobody to serve.
      bool any = false;
      for (uint32_t i = 0; i < n && !any; ++i) any = wal_swba_vdev_beacons(slot_vdev(p, i));
      if (!any) {
        WLAN_MSG(MSG_LEGACY_HIGH, "wal_swba: pdev %u beacon interrupt without a beaconing vdev", p->pdev_id);
        ctx->mask = 0;
        break;
      }
      const uint32_t last = highest_bit(ctx->mask);
      const uint32_t after = wal_swba_get_next_vdev_id(p->vdev_by_id, n, last);
      const uint64_t t = wal_vdev_get_tsf64(slot_vdev(p, after)) - ctx->cfg.tbtt_offset;
      const uint32_t rem = (uint32_t)(t % interval);
      const uint32_t k = rem / spacing;
      uint32_t kth = 0;
      for (uint32_t i = 0, seen = 0; i < n; ++i) {
        if (!wal_swba_vdev_beacons(slot_vdev(p, i))) continue;
        if (seen++ == k) {
          kth = i;
          break;
        }
      }
      const uint32_t served = wal_swba_get_next_vdev_id(p->vdev_by_id, n, kth);
      A_ASSERT_LINE(served < WAL_SWBA_MAX_VDEVS, LINE_STAGGER_SERVED);
      ctx->mask = 1u << served;
      wal_vdev* sv = slot_vdev(p, served);
      // T counts from the placed TBTT offset; the MAC's TBTTs and the
      // vdev's own carry it, so the target is compared and kept with it
      // added back (a placement against a station's beacons holds).
      const uint64_t target = t - rem + (uint64_t)(k + 1) * spacing + ctx->cfg.tbtt_offset;
      const uint32_t mac_lo = (uint32_t)whalGetNextTbtt(p->mac_ctx, sv->tsf_id);
      const uint32_t diff = mac_lo > (uint32_t)target ? mac_lo - (uint32_t)target : (uint32_t)target - mac_lo;
      if (sv->stagger_offset == 0 && diff > WAL_SWBA_ALERT_LEAD_US) {
        const uint32_t to_boundary = interval - rem;
        uint64_t tbtt = t + to_boundary + ctx->cfg.tbtt_offset;
        if (to_boundary < WAL_SWBA_MIN_LEAD_US) tbtt += spacing;
        WLAN_MSG(MSG_LEGACY_HIGH, "wal_swba staggered: TBTT 0x%x re-aligned to 0x%x", mac_lo, (uint32_t)tbtt);
        reprogram_timers(p, sv, tbtt, spacing);
        return 0;
      }
      sv->last_tbtt = target;
      sv->next_tbtt = target + interval;
      mask = ctx->mask;
      break;
    }
    default:
      return 0;
  }
  if (mask) {
    p->swba_vdev_mask = mask;
    wal_pdev_event ev{};
    ev.data[0] = p->pdev_id;
    ev.data[1] = mask;
    zn_wal_phy_dev_deliver_event(p, &ev, WAL_PDEV_EVT_SWBA);
  }
  return 0;
}

// ---- beacons by reference ------------------------------------------------------------------

void wal_peer_tid18_sched_ctrl(wal_peer* peer, uint32_t on) {
  if (!peer) return;
  wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, WAL_BEACON_TID);
  if (!t) return;
  tx_sched_post_sched_msg(t, on != 0);
}

wal_peer* wal_beacon_pdev_beacon_enque(wal_pdev* p, wal_peer* peer) {
  wal_beacon_record* rec = p ? p->beacon : nullptr;
  if (!rec) return nullptr;
  if (p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST) {
    if (rec->outstanding && rec->last_peer) peer = rec->last_peer;
    else A_ASSERT_LINE(peer, LINE_BURST_NO_PEER);
  } else if (!peer) {
    return nullptr;
  }
  if (peer->delete_pending) return nullptr;
  rec->last_peer = peer;
  ++rec->outstanding;
  return peer;
}

int wal_beacon_vdev_send_beacon_by_ref(wal_vdev* v, uint64_t addr, uint16_t len, uint8_t flags) {
  A_ASSERT_LINE(v, LINE_BY_REF_NO_VDEV);
  wal_pdev* p = v->pdev;
  if (v->beacon_ready != 1) {
    ++v->bcn_skipped;
    return 1;
  }
  v->beacon_ready = 0;
  v->flags &= ~WAL_VDEV_F_BCN_BIT2;
  wal_peer* own = own_peer(v);
  wal_peer* peer = p && p->beacon && (own || p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST)
                       ? wal_beacon_pdev_beacon_enque(p, own)
                       : nullptr;
  if (!peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon: vdev %u has no peer to carry its beacon", v->vdev_id);
    return 1;
  }
  wal_beacon_record* rec = p->beacon;
  rec->last_addr = addr;
  rec->last_len = len;
  const uint8_t* hdr = frame_header(addr, len);
  uint32_t rc = 7;
  if (!hdr) {
    // The send reads the frame's header: a frame outside the firmware's
    // memory regions cannot go (logged, counted).
    ++rec->unreadable;
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon: vdev %u beacon at 0x%x not readable", v->vdev_id, (uint32_t)addr);
  } else {
    const wal_local_completion done = {v, beacon_tx_done_pair};
    const uint32_t power = v->bcn_txpower == WAL_BEACON_TXPOWER_NONE ? 0u : v->bcn_txpower;
    rc = wal_mgmt_frame_send_with_rate(p, peer, WAL_BEACON_TID, BEACON_DESC_ID, hdr, addr, len, done, power,
                                       BEACON_DESC_KIND, nullptr, 0);
  }
  if (rc == 0) {
    if (flags) {
      v->next_bcn_time = wal_vdev_get_tsf64(v) + v->bcn_time_offset;
      if (flags & BCN_FLAG_SET_BIT2) v->flags |= WAL_VDEV_F_BCN_BIT2;
    }
    return 0;
  }
  if (rec->outstanding) --rec->outstanding;
  if (!rec->outstanding && p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST) rec->last_peer = nullptr;
  v->beacon_ready = 1;
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon: vdev %u beacon refused (%u)", v->vdev_id, rc);
  return (int)rc;
}

int wal_beacon_send(wal_vdev* v, wlan_buf_desc* buf) {
  if (!v || !buf) return (int)WAL_LOCAL_BAD_ARG;
  wal_pdev* p = v->pdev;
  wal_peer* own = own_peer(v);
  wal_peer* peer = p && p->beacon && (own || p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST)
                       ? wal_beacon_pdev_beacon_enque(p, own)
                       : nullptr;
  uint32_t rc = WAL_LOCAL_BAD_ARG;
  if (!peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon: vdev %u has no peer to carry the host's beacon", v->vdev_id);
  } else {
    // Accepted, the completion gives the buffer back; a refused frame stays
    // the caller's.
    rc = wal_local_frame_send(p, peer, WAL_BEACON_TID, buf, 0, {v, beacon_tx_done_pair}, 0);
    if (rc == WAL_LOCAL_OK) return 0;
    wal_beacon_record* rec = p->beacon;
    if (rec->outstanding) --rec->outstanding;
    if (!rec->outstanding && p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST) rec->last_peer = nullptr;
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon: vdev %u host beacon refused (%u)", v->vdev_id, rc);
  }
  // Nothing is in flight: the vdev waits for the host's next beacon again.
  v->beacon_ready = 1;
  return (int)rc;
}

// The beacon completed: the vdev may send its next one.
void wal_beacon_tx_done(wal_vdev* v, uint32_t status) {
  if (!v) return;
  v->beacon_ready = 1;
  wal_pdev* p = v->pdev;
  wal_beacon_record* rec = p ? p->beacon : nullptr;
  if (!rec) return;
  if (rec->outstanding) --rec->outstanding;
  const uint32_t reported = status == WAL_BEACON_STATUS_DROPPED ? (uint32_t)WAL_BEACON_STATUS_DROPPED : 1u;
  for (uint32_t i = 0; i < rec->cb_count && i < WAL_BEACON_CALLBACKS; ++i)
    if (rec->cb[i].fn) rec->cb[i].fn(v, reported, rec->cb[i].arg);
}

int wal_beacon_register_tx_done_cb(wal_pdev* p, wal_beacon_done_fn fn, void* arg) {
  wal_beacon_record* rec = p ? p->beacon : nullptr;
  if (!rec || rec->cb_count >= WAL_BEACON_CALLBACKS) return -1;
  rec->cb[rec->cb_count++] = {fn, arg};
  return 0;
}

// ---- beacon configuration ------------------------------------------------------------------

int wal_beacon_vdev_set_beacon_config(wal_vdev* v, const wal_beacon_config* cfg) {
  if (!v || !v->pdev || !cfg) return -1;
  wal_pdev* p = v->pdev;
  const uint32_t interval = cfg->w[WAL_BCN_CFG_INTERVAL], dtim = cfg->w[WAL_BCN_CFG_DTIM];
  if (interval < WAL_BEACON_MIN_INTERVAL_US) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon_vdev_set_beacon_config: vdev %u: interval %u us refused", v->vdev_id,
             interval);
    return -1;
  }
  if (dtim % interval) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon_vdev_set_beacon_config: vdev %u: DTIM period %u no multiple of %u",
             v->vdev_id, dtim, interval);
    return -1;
  }
  wake_hold hold(p, "wal_beacon_vdev_set_beacon_config");
  v->bcn_intval = interval;
  const uint64_t tbtt = (uint64_t)cfg->w[WAL_BCN_CFG_TBTT_HI] << 32 | cfg->w[WAL_BCN_CFG_TBTT_LO];
  if (v->type == WAL_VDEV_TYPE_AP || v->type == WAL_VDEV_TYPE_IBSS) {
    if (!p->swba) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_beacon_vdev_set_beacon_config: vdev %u: the mac has no beacon alert",
               v->vdev_id);
      return -1;
    }
    v->beacon_ready = 1;
    v->bcn_time_offset = cfg->w[WAL_BCN_CFG_TIME_OFFSET];
    wal_swba_cfg c{};
    c.mode = p->beacon_mode == WAL_PDEV_BEACON_MODE_BURST    ? (uint32_t)WAL_SWBA_MODE_BURST
             : p->beacon_mode == WAL_PDEV_BEACON_MODE_SPACED ? (uint32_t)WAL_SWBA_MODE_SPACED
                                                              : (uint32_t)WAL_SWBA_MODE_STAGGERED;
    c.interval = interval;
    if (c.mode == WAL_SWBA_MODE_SPACED) {
      // The configuration carries no spacing: the interval shared evenly.
      uint32_t n = 0, burst[4];
      wal_swba_get_vdevs_for_burst(p, &n, burst);
      c.spacing = interval / (n ? n : 1);
    }
    c.tbtt_offset = cfg->w[WAL_BCN_CFG_TBTT_LO];
    wal_swba_set_and_fire(v, &c);
  } else if (v->type == WAL_VDEV_TYPE_STA && v->tsf_id == WAL_VDEV_NO_HW_TSF) {
    // No hardware TSF: the vdev's TBTT timer, repeating.
    const uint64_t at = tbtt - v->tsf_base + cfg->w[WAL_BCN_CFG_TIME_OFFSET];
    cmnos_timer_disarm(&v->oneshot_timer);
    cmnos_timer_arm(&v->oneshot_timer, at, 1);
  } else if (v->type == WAL_VDEV_TYPE_STA && v->tsf_id < WHAL_TSF_SLOTS) {
    const whal_sta_bcn_config c = {(uint32_t)tbtt,          (uint32_t)(tbtt >> 32),  interval, dtim,
                                   cfg->w[WAL_BCN_CFG_LISTEN], cfg->w[WAL_BCN_CFG_BMISS], cfg->w[WAL_BCN_CFG_VALUE]};
    v->sta_bcn_cfg = c;
    whalSetStaBeaconTimers(p->mac_ctx, v->tsf_id, &c);
  }
  return 0;
}

// The station's last beacon timing into the beacon timers of its BSS slot
// (a reconfig that moved the slot); nothing before a configuration or for a
// slot without timers.
void wal_vdev_reprogram_beacon_timers(wal_vdev* v) {
  if (!v || !v->pdev || v->type != WAL_VDEV_TYPE_STA) return;
  if (!v->sta_bcn_cfg.interval || v->hw_slot >= WHAL_TSF_SLOTS) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_vdev_reprogram_beacon_timers: vdev %u slot %u: no beacon timing to program",
             v->vdev_id, v->hw_slot);
    return;
  }
  wake_hold hold(v->pdev, "wal_vdev_reprogram_beacon_timers");
  whalSetStaBeaconTimers(v->pdev->mac_ctx, v->hw_slot, &v->sta_bcn_cfg);
}

void wal_beacon_vdev_set_brssi_config(wal_vdev* v, uint32_t averaging, uint32_t a, uint32_t b) {
  if (!v || !v->pdev) return;
  v->brssi_cfg[0] = averaging;
  v->brssi_cfg[1] = a;
  v->brssi_cfg[2] = b;
  wake_hold hold(v->pdev, "wal_beacon_vdev_set_brssi_config");
  whalConfigBeaconRssi(v->pdev->mac_ctx, v->hw_slot, averaging, a, b);
}

void wal_beacon_vdev_set_bmiss_threshold(wal_vdev* v, uint32_t count) {
  if (!v || !v->pdev) return;
  {
    wake_hold hold(v->pdev, "wal_beacon_vdev_set_bmiss_threshold");
    whalSetBmissThreshold(v->pdev->mac_ctx, v->hw_slot, count, 0);
  }
  if (count == 0 && v->bmiss_armed) {
    cmnos_timer_disarm(&v->bmiss_defer_timer);
    v->bmiss_armed = 0;
  }
}

uint32_t wal_pdev_get_avg_beacon_rssi(wal_vdev* v) {
  if (!v || !v->pdev) return 0;
  // The MAC's own average while its low-power context is awake; the
  // saved value only while it sleeps (its registers are not readable then).
  if (v->pdev->mac_ctx && whal_wmac_is_state_awake(v->pdev->mac_ctx))
    return whalGetAvgBeaconRssi(v->pdev->mac_ctx, v->hw_slot);
  return v->saved_bcn_rssi;
}

void wal_vdev_program_txq_props(wal_vdev* v, uint32_t aifsn, uint32_t cw_min, uint32_t cw_max) {
  if (!v || !v->pdev || !v->pdev->beacon) return;
  wal_beacon_record* rec = v->pdev->beacon;
  rec->txq_params[0] = aifsn;
  rec->txq_params[1] = cw_min;
  rec->txq_params[2] = cw_max;
  if (rec->txq == WAL_BEACON_NO_TXQ) return;
  whal_txq q{};
  q.aifsn = aifsn;
  q.cw_min = cw_min;
  q.cw_max = cw_max;
  if (v->type == WAL_VDEV_TYPE_IBSS) q.flags = 1;
  whalSetTxQueueProps(v->pdev->mac_ctx, rec->txq, &q);
}

// ---- stop and helpers ----------------------------------------------------------------------

void wal_vdev_stop_beacon_hw_if_last(wal_vdev* v) {
  if (!v || !v->pdev) return;
  for (wal_vdev* o = v->pdev->vdev_head; o; o = o->next_on_pdev)
    if ((o->flags & WAL_VDEV_F_UP) && (o->type == WAL_VDEV_TYPE_AP || o->type == WAL_VDEV_TYPE_IBSS)) return;
  wal_swba_intr_disable(v->pdev->mac_ctx);
  whalStopBeaconHw(v->pdev->mac_ctx, v->tsf_id);
}

void wal_vdev_swba_refire(wal_vdev* v) {
  if (!v || !v->pdev || !v->pdev->swba) return;
  bool any = false;
  // The alert's timing is read from the TSF of the stopping vdev; one whose
  // start never got a TSF slot (a start the slots refused) has none to read,
  // and the timing is read from a beaconing vdev of the pdev instead.
  wal_vdev* ref = v->tsf_id != WAL_VDEV_NO_HW_TSF ? v : nullptr;
  for (wal_vdev* o = v->pdev->vdev_head; o; o = o->next_on_pdev) {
    if (!wal_swba_vdev_beacons(o) || (o->type != WAL_VDEV_TYPE_AP && o->type != WAL_VDEV_TYPE_IBSS)) continue;
    any = true;
    if (!ref && o->tsf_id != WAL_VDEV_NO_HW_TSF) ref = o;
  }
  if (!ref) {
    if (any) WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_swba_refire: vdev %u: no beaconing vdev with a TSF", v->vdev_id);
    ref = v;
    any = false;
  }
  const wal_swba_cfg none{};
  wal_swba_set_and_fire(ref, any ? &v->pdev->swba->cfg : &none);
}

uint64_t wal_vdev_get_next_tbtt(whal_mac_ctx* mac, uint32_t slot) { return whalGetNextTbtt(mac, slot); }

uint32_t wal_pdev_tsf_slot_flag(wal_pdev* p, uint32_t slot) {
  if (!p || !p->mac_ctx || slot >= WHAL_BCN_TRACK_SLOTS || p->mac_ctx->mac_id >= WHAL_MAX_MACS) return 0;
  return g_whal_beacon_state[p->mac_ctx->mac_id].track[slot].flags & 1;
}

uint64_t wal_vdev_calc_next_tbtt(wal_vdev* v) {
  if (!v || !v->pdev || !v->pdev->mac_ctx || v->hw_slot >= WHAL_BCN_TRACK_SLOTS) return 0;
  const uint32_t mac = v->pdev->mac_ctx->mac_id;
  if (mac >= WHAL_MAX_MACS) return 0;
  uint64_t tbtt = g_whal_beacon_state[mac].track[v->hw_slot].tbtt;
  const uint64_t tsf = wal_vdev_get_tsf64(v);
  if (tbtt >= tsf || !v->bcn_intval) return tbtt;
  return tbtt + ((tsf - tbtt + v->bcn_intval - 1) / v->bcn_intval) * v->bcn_intval;
}

uint64_t wal_vdev_get_tsf_plus_offset(wal_vdev* v, uint32_t offset) {
  if (!v) return 0;
  return (v->type == WAL_VDEV_TYPE_STA ? wal_vdev_calc_next_tbtt(v) : v->next_tbtt) + offset;
}
