// Beacon-miss offload of the station vdevs.
//
// A context per station (not subtype 4) follows the vdev through its
// notifications: up starts software detection (configuration bit 26) for
// module 5, down, stop and the loss of the BSS peer end it. While every
// module allows it (an empty disable bitmap), detection runs either in
// software, a timer one and a half beacon intervals after the next expected
// beacon that every beacon of the BSS pushes back, or in the MAC hardware
// when the vdev is the only up vdev of its MAC:
//
//   running --counter >= pre--> pre miss (8) --counter >= first--> first
//   miss (1, null-frame probe) --counter >= first + final--> final
//   threshold (probe) --probe unanswered / 90 missed--> final reported (2)
//
// A beacon of the BSS (or a probe answer) returns to running with a
// cleared counter (event 4). Every check reports event 16.
//
// The pre threshold is first - max(first / 4, 4): a first count below 4
// would make it negative, so such a count is refused (the defaults and a
// count of 0 restore 15). The timer is armed at
//   (I x 1536 - (TSF mod (I x 1024)) + (beacons per check - 1) x I x 1024) / 1000 ms
// reading "TSF mod I x 1024" as the TSF (microseconds) modulo the interval
// in microseconds (I in TU of 1024 us): the time since the last expected
// beacon.
//
// Everything runs on "WLAN RT".
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"

#include <string.h>

#include "diagpkt.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/roam/roam_api.h"
#include "resmgr/resmgr_api.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/wal_swba.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/power/wal/wal_avg_bmiss.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm.h"

// Finds lost beacons of station vdevs, reports them as events to registered clients, and lets the
// vdev layer ask for channel time to recover. Each context is driven by vdev notifications, a miss
// timer, received beacons and lower-MAC events, and these meet in process, which moves the miss
// stages forward, and reset, which returns to the start. The flags in cfg and the disable bitmap
// are the shared state: they decide whether a software timer or the MAC hardware counts, and most
// functions check them before touching a timer. A context must be attached before the vdev comes
// up, because the up notification is what starts detection. The last part turns the events into
// roaming calls and a recovery request in the off-channel scheduler.
CMNOS_ASSERT_FILE("wlan_bmiss");

WLAN_BSS wlan_bmiss_module* g_wlan_bmiss_module;
// A value of 1 raises the hardware miss threshold to at least HW_MIN_THRESHOLD; other values leave
// the computed threshold alone.
WLAN_BSS uint8_t g_wlan_bmiss_min_threshold;

namespace {
WLAN_BSS wlan_bmiss_module g_module;

constexpr uint32_t TU_US = 1024;
constexpr uint32_t MGMT_CLIENT_BMISS = 0;
constexpr uint32_t MGMT_MASK_BEACON = 0x300;  // beacons and probe responses (an answered probe recovers)
constexpr uint32_t BEACON_REQUESTER_BMISS = 2;
constexpr uint8_t MISSED_NO_PROBE = 90;
constexpr uint32_t NULL_FLAGS = 0x1000000, NULL_RATE_FLAGS = 0x780000;
constexpr uint32_t RATE_CCK_2G = 67, RATE_OFDM = 3;
constexpr uint32_t MHZ_LOW_BAND = 3000;
constexpr uint32_t NO_MONITOR_AVG = 128;
constexpr uint32_t HIST_ENABLE = 1, HIST_DISABLE = 2;
constexpr uint32_t CCK_RING = 10;
constexpr uint64_t CCK_LEAD_US = 10000;
constexpr uint32_t PDEV_EV_MASK = 0x600, PDEV_EV_PRE = 0x200, PDEV_EV_POST = 0x400;
constexpr uint32_t HW_MIN_THRESHOLD = 5;

// Configuration fields.
uint32_t first_of(const wlan_bmiss_offload_ctx* c) { return c->cfg & WLAN_BMISS_CFG_FIRST; }
uint32_t final_of(const wlan_bmiss_offload_ctx* c) { return (c->cfg & WLAN_BMISS_CFG_FINAL) >> 8; }
uint32_t counter_of(const wlan_bmiss_offload_ctx* c) { return (c->cfg & WLAN_BMISS_CFG_COUNTER) >> 16; }
void set_counter(wlan_bmiss_offload_ctx* c, uint32_t n) {
  // The counter has nine bits from bit 16 up. Without the clamp a larger number would spill into
  // the flag bits above it.
  if (n > 0x1ff) n = 0x1ff;
  c->cfg = (c->cfg & ~WLAN_BMISS_CFG_COUNTER) | n << 16;
}
bool has(const wlan_bmiss_offload_ctx* c, uint32_t bit) { return (c->cfg & bit) != 0; }

wal_pdev* pdev_of(const wlan_bmiss_offload_ctx* c) { return c->vdev->wal ? wal_vdev_get_pdev(c->vdev->wal) : nullptr; }
uint32_t bintval_of(const wlan_vdev* v) { return v->chan && v->chan->bintval ? v->chan->bintval : 0; }
bool is_up_sta(const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_STA && (v->state_flags & WLAN_VDEV_ST_UP); }

void history(wlan_bmiss_offload_ctx* c, uint32_t kind, uint32_t module) {
  wlan_bmiss_module* m = c->module;
  // The history is optional: without a buffer, or with size 0, nothing is recorded, and the modulo
  // below never divides by zero.
  if (!m || !m->hist || !m->hist_size) return;
  uint8_t* r = m->hist + WLAN_BMISS_HIST_REC_BYTES * m->hist_next;
  memset(r, 0, WLAN_BMISS_HIST_REC_BYTES);  // time 0: the cycle-timestamp switch is off
  wlan_put_le32(r + 8, kind);
  wlan_put_le32(r + 12, c->disable_bitmap);
  wlan_put_le32(r + 16, c->cfg & 0x3fffffffu);
  r[20] = (uint8_t)module;
  // The index wraps, so the oldest record is overwritten: with a size of 4, index 3 is followed by
  // 0.
  m->hist_next = (uint16_t)((m->hist_next + 1) % m->hist_size);
}

// Diag event 2756: MAC, channel, beacon RSSI, threshold, vdev type and id.
void diag_event(wlan_bmiss_offload_ctx* c, uint32_t threshold) {
  wlan_vdev* v = c->vdev;
  const uint32_t mhz = v->chan ? v->chan->mhz : 0;
  const uint8_t chan = (uint8_t)(mhz >= 5000 ? (mhz - 5000) / 5 : mhz >= 2407 ? (mhz - 2407) / 5 : 0);
  const uint8_t ev[8] = {v->mac_id, chan, (uint8_t)brssi_mon_get_bcn_rssi(v), (uint8_t)threshold, v->type, v->id, 0, 0};
  event_report_payload(WLAN_BMISS_DIAG_EVENT, sizeof ev, ev);
}

void deliver(wlan_bmiss_offload_ctx* c, uint32_t event, const uint8_t* frame) {
  wlan_vdev* v = c->vdev;
  const wlan_bmiss_report r = {event, v, frame, brssi_mon_get_bcn_rssi(v), NO_MONITOR_AVG, c->report_arg};
  WLAN_PRINTF(MSG_LEGACY_MED, "bmiss vdev %u event %u rssi %u avg %u", v->id, event, r.bcn_rssi, r.mon_avg);
  // The list is walked with the following entry already read, so a callback may unregister itself
  // but must not unregister the client behind it.
  for (wlan_bmiss_client* e = c->clients; e;) {
    wlan_bmiss_client* next = e->next;  // a client may remove itself
    if (e->mask & event) e->cb(e->ctx, &r);
    e = next;
  }
  if (event == WLAN_BMISS_EV_FINAL) {
    wlan_beacon_requester_update(v, BEACON_REQUESTER_BMISS, 0);
    WLAN_MSG(MSG_LEGACY_HIGH, "bmiss vdev %u: final miss, debug log to the host", v->id);
  }
}

void report(wlan_bmiss_offload_ctx* c, uint32_t event, uint32_t arg) {
  // The argument travels in the context because deliver copies it from there into the report. It
  // is cleared at the end so that later events sent through deliver alone carry 0.
  c->report_arg = arg;
  deliver(c, event, nullptr);
  if (event == WLAN_BMISS_EV_FINAL && arg == 0) diag_event(c, first_of(c) + final_of(c));
  c->report_arg = 0;
}

void timer_disarm(cmnos_timer* t) {
  // Both conditions are needed to make this callable at any time: the timer must have been
  // prepared and must be linked in a list at the moment.
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}

void arm_timer(wlan_bmiss_offload_ctx* c) {
  // The running flag has to be set before this is called, otherwise nothing is armed. Hardware
  // mode is not tested here, so callers must keep away from this function while the MAC does the
  // counting.
  if (!has(c, WLAN_BMISS_CFG_SW_RUNNING)) return;
  const uint32_t bi = bintval_of(c->vdev);
  if (!bi) return;
  const uint64_t tsf = c->vdev->wal ? wal_vdev_get_tsf64(c->vdev->wal) : 0;
  // Disarming first is what pushes the check back when a beacon arrives before the timer has
  // expired.
  timer_disarm(&c->miss_timer);
  cmnos_timer_arm(&c->miss_timer, wlan_swbmiss_timer_delay_us(tsf, bi, wlan_swbmiss_bcn_per_check(c)), 0);
}

// The CCK blocker of the vdev's MAC.
void cck_restore(wlan_bmiss_offload_ctx* c) {
  // The flag makes a repeated restore harmless and limits the call to the lower MAC to the case
  // where this context lifted the blocker.
  if (!c->cck_lifted) return;
  c->cck_lifted = 0;
  if (wal_pdev* p = pdev_of(c)) wal_ps_sta_disable_cck_blocker(p, 0);
}
void cck_lift(wlan_bmiss_offload_ctx* c) {
  c->cck_lifted = 1;
  if (wal_pdev* p = pdev_of(c)) wal_ps_sta_disable_cck_blocker(p, 1);
}
void cck_load_cfg(wlan_bmiss_offload_ctx* c) {
  wal_pdev* p = pdev_of(c);
  const uint64_t cfg = p ? wal_ps_sta_get_cck_cfg(p) : 0;
  // The configuration is one 64-bit word: enable in bits 0 to 31, then threshold, spare count and
  // window in one byte each.
  c->cck_enable = (uint32_t)cfg;
  c->cck_threshold = (uint8_t)(cfg >> 32);
  c->cck_spare = (uint8_t)(cfg >> 40);
  c->cck_window = (uint8_t)(cfg >> 48);
}
void cck_reset(wlan_bmiss_offload_ctx* c) {
  timer_disarm(&c->cck_timer);
  cck_restore(c);
  c->cck_detect_mode = 0;
  c->cck_recoveries = 0xff;
  memset(c->cck_times, 0, sizeof c->cck_times);
  c->counter_snapshot = 0;
  c->cck_forced = 0;
}
// Detection mode: the blocker stays until 10 ms before the next beacon.
void cck_arm_next_beacon(wlan_bmiss_offload_ctx* c) {
  const uint32_t bi = bintval_of(c->vdev);
  if (!bi || !c->vdev->wal) return;
  const uint64_t per = (uint64_t)bi * TU_US, tsf = wal_vdev_get_tsf64(c->vdev->wal);
  // With a 100 TU interval (102400 us) and a TSF 50000 us into it, 52400 us remain and the timer
  // runs for 42400 us. At 95000 us only 7400 remain, less than the lead, so the beacon after that
  // is taken and the timer runs for 99800 us.
  uint64_t until = per - tsf % per;
  if (until < CCK_LEAD_US) until += per;
  timer_disarm(&c->cck_timer);
  cmnos_timer_arm(&c->cck_timer, until - CCK_LEAD_US, 0);
}
void cck_timer_fn(cmnos_timer*, void* arg) {
  wlan_bmiss_offload_ctx* c = static_cast<wlan_bmiss_offload_ctx*>(arg);
  if (!c->cck_detect_mode) return;
  // Two phases alternate. Expiry with the blocker in place lifts it for 20 ms, from 10 ms before
  // the expected beacon to 10 ms after it; expiry with the blocker lifted means no beacon ended
  // the phase early, so it is restored and the next beacon is awaited.
  if (c->cck_lifted) {
    cck_restore(c);
    cck_arm_next_beacon(c);
  } else {
    cck_lift(c);
    cmnos_timer_arm(&c->cck_timer, 2 * CCK_LEAD_US, 0);
  }
}
// A beacon arrived while the blocker was lifted.
void cck_recovery(wlan_bmiss_offload_ctx* c) {
  if (!c->cck_lifted || !c->cck_enable) return;
  // In detection mode the beacon ends the lifted phase early, and the recovery is not counted
  // again.
  if (c->cck_detect_mode) {
    timer_disarm(&c->cck_timer);
    cck_restore(c);
    cck_arm_next_beacon(c);
    return;
  }
  const uint64_t now = c->vdev->wal ? wal_vdev_get_tsf64(c->vdev->wal) : cmnos_get_time_us64();
  const uint64_t window = (uint64_t)c->cck_window * 1000000;
  uint32_t kept = 0;
  // Times inside the window move to the front of the same array. This is sound in place because
  // kept never runs ahead of i; a zero entry counts as unused.
  for (uint32_t i = 0; i < CCK_RING; ++i)
    if (c->cck_times[i] && now - c->cck_times[i] <= window) c->cck_times[kept++] = c->cck_times[i];
  for (uint32_t i = kept; i < CCK_RING; ++i) c->cck_times[i] = 0;
  // When all ten times are still inside the window the oldest is dropped, so the new one goes into
  // the last slot and the recovery count stays at ten.
  if (kept == CCK_RING) {
    memmove(c->cck_times, c->cck_times + 1, sizeof c->cck_times[0] * (CCK_RING - 1));
    kept = CCK_RING - 1;
  }
  c->cck_times[kept] = now;
  c->cck_recoveries = (uint8_t)(kept + 1);
  cck_restore(c);
  WLAN_PRINTF(MSG_LEGACY_MED, "bmiss CCK recovery %u counter %u threshold %u mode %u slot %u", c->cck_recoveries,
              counter_of(c), c->cck_threshold, c->cck_detect_mode, kept);
  // Enough recoveries within the window switch to detection mode, where the blocker is lifted
  // around each expected beacon. A threshold of 0 disables that switch.
  if (c->cck_threshold && c->cck_recoveries >= c->cck_threshold) {
    c->cck_detect_mode = 1;
    cck_arm_next_beacon(c);
  }
}

void send_probe(wlan_bmiss_offload_ctx* c, uint32_t rate) {
  wlan_vdev* v = c->vdev;
  // Without a BSS peer no probe goes out, so no completion comes and the next timer check carries
  // the stages forward.
  if (!v->bss_peer) return;
  // The completion record lives in the context, not on the stack, because it is used after this
  // function has returned.
  c->null_done = {[](void* ctx, uint32_t status) {
                     wlan_swbmiss_null_tx_done(static_cast<wlan_bmiss_offload_ctx*>(ctx), status);
                   },
                   c};
  wlan_mgmt_local_send_nullfunc(v, static_cast<wlan_peer*>(v->bss_peer), 0, NULL_FLAGS, 1, rate | NULL_RATE_FLAGS,
                                &c->null_done);
}

void process(wlan_bmiss_offload_ctx* c, uint32_t count);
void miss_timer_fn(cmnos_timer*, void* arg) { process(static_cast<wlan_bmiss_offload_ctx*>(arg), 1); }

bool hw_possible(const wlan_bmiss_offload_ctx* c, bool migration_test) {
  const wlan_vdev* v = c->vdev;
  wal_pdev* p = pdev_of(c);
  // Hardware detection needs an up station, no module disabling it, a known beacon interval and a
  // MAC whose power flag is clear.
  if (!is_up_sta(v) || c->disable_bitmap || !bintval_of(v) || !p || wal_pm_get_mac_pm_flag(p->pdev_id)) return false;
  const wlan_pdev* wp = v->dev && v->mac_id < v->dev->mac_count ? v->dev->pdev[v->mac_id] : nullptr;
  // The hardware is used only while this is the sole up vdev on the MAC, so a second vdev coming
  // up sends detection back to software at the next re-evaluation.
  if (!wp || wp->up_vdevs != 1 || !wal_pdev_tsf_slot_flag(p, v->id)) return false;
  // The re-evaluation of a MAC asks whether a migration is in progress; the other callers ask
  // whether misses are already being staged. A switch to hardware in mid-stage would lose the
  // software counter.
  return migration_test ? !has(c, WLAN_BMISS_CFG_MIGRATING) : !has(c, WLAN_BMISS_CFG_PRE_REACHED);
}

void reset(wlan_bmiss_offload_ctx* c) {
  timer_disarm(&c->miss_timer);
  // Cleared here, so callers that have just reported the final miss must set it again after the
  // reset.
  c->final_reported = 0;
  set_counter(c, 0);
  c->cfg &= ~(WLAN_BMISS_CFG_FIRST_REACHED | WLAN_BMISS_CFG_FINAL_REACHED | WLAN_BMISS_CFG_PRE_REACHED);
  // In hardware mode the MAC goes on counting by itself, and arming the software timer as well
  // would run two detectors at once.
  if (has(c, WLAN_BMISS_CFG_HW)) return;
  if (!c->vdev->chan || c->disable_bitmap) return;
  // The stage flags were cleared above, which this test and the switch both require: the switch
  // asserts when the pre-threshold flag is still set.
  if (hw_possible(c, false))
    wlan_swbmiss_switch_2_hwbmiss(c);
  else
    arm_timer(c);
}

uint32_t popcount8(const uint32_t h[8]) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 8; ++i) n += (uint32_t)__builtin_popcount(h[i]);
  return n;
}
void hw_stats_from_vdev(wlan_bmiss_offload_ctx* c) {
  wlan_vdev* v = c->vdev;
  v->bcn_missed = popcount8(v->bcn_miss_hist);
  // The history has 256 bits, so a full one counts 256 and has to be clamped to fit the byte
  // handed to the MAC.
  if (v->bcn_missed > 255) v->bcn_missed = 255;
  if (wal_pdev* p = pdev_of(c))
    _wal_avg_bmiss_set_bcn_stats(p, (uint8_t)(v->bcn_count > 255 ? 255 : v->bcn_count), (uint8_t)v->bcn_missed,
                                 v->bcn_miss_hist);
}
// The MAC's count and history into the vdev; the missed count is recounted
// from the history (the MAC keeps no missed count of its own to read).
void hw_stats_to_vdev(wlan_bmiss_offload_ctx* c) {
  wlan_vdev* v = c->vdev;
  wal_pdev* p = pdev_of(c);
  if (!p) return;
  _wal_avg_bmiss_get_bcn_stats(p, &v->bcn_count, v->bcn_miss_hist, 0);
  v->bcn_missed = popcount8(v->bcn_miss_hist);
  if (v->bcn_missed > 255) v->bcn_missed = 255;
}
void clear_vdev_stats(wlan_bmiss_offload_ctx* c) {
  wlan_vdev* v = c->vdev;
  // The counts live in the MAC while it does the detection, so there the lower MAC's statistics
  // are addressed and the vdev's copy is left alone.
  if (has(c, WLAN_BMISS_CFG_HW)) {
    if (v->wal) wal_vdev_bcn_stats_read(v->wal, nullptr, 1);
    return;
  }
  v->bcn_count = v->bcn_missed = 0;
  memset(v->bcn_miss_hist, 0, sizeof v->bcn_miss_hist);
}

void sw_stop(wlan_bmiss_offload_ctx* c) {
  if (has(c, WLAN_BMISS_CFG_SW_RUNNING)) {
    // Disabling comes before the flags are cleared, because it still reads them to decide whether
    // the hardware must be switched off. That step copies the MAC's statistics into the vdev, and
    // clear_vdev_stats at the end wipes them.
    wlan_swbmiss_disable(c, WLAN_BMISS_MODULE_VDEV);
    c->report_arg = 0;
    c->hw_enable_time = 0;
    c->cfg &= ~0x1fff0000u;  // bits 16 to 28
    c->final_reported = 0;
    c->missed_since_bcn = 0;
    c->cck_rate_bss = 0;
    cck_reset(c);
  }
  clear_vdev_stats(c);
}

// The context's vdev notifications.
void vdev_evt_handler(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  wlan_bmiss_offload_ctx* c = static_cast<wlan_bmiss_offload_ctx*>(arg);
  switch (ev->code) {
    case WLAN_VDEV_EV_START: c->cfg &= ~WLAN_BMISS_CFG_HW; break;
    case WLAN_VDEV_EV_UP:
      if (!v->chan) {
        cmnos_assert("wlan_bmiss", "wlan_swbmiss_vdev_evt_handler", __LINE__);
        return;
      }
      set_counter(c, 0);
      // The flag must be set before the enable call, since both arm_timer and wlan_hwbmiss_enable
      // return without it and detection would not start.
      c->cfg |= WLAN_BMISS_CFG_SW_RUNNING;
      wlan_swbmiss_enable(c, WLAN_BMISS_MODULE_VDEV);
      // This follows the enable call because the hardware flag it may have set decides which copy
      // of the statistics is cleared.
      clear_vdev_stats(c);
      break;
    case WLAN_VDEV_EV_PEER_FREE:
      // The freed peer's row: only the loss of the BSS peer ends detection.
      if (!v->bss_peer || wlan_peer_table_row(v->dev, ev->arg) != v->bss_peer) break;
      [[fallthrough]];
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP: sw_stop(c); break;
    case WLAN_VDEV_EV_MIGRATE_BEGIN:
      // The counts are fetched while the vdev is still tied to the MAC that holds them; the end of
      // the migration writes them back from the vdev.
      if (has(c, WLAN_BMISS_CFG_HW) && has(c, WLAN_BMISS_CFG_SW_RUNNING)) hw_stats_to_vdev(c);
      c->cfg |= WLAN_BMISS_CFG_MIGRATING;
      break;
    case WLAN_VDEV_EV_MIGRATE_END:
      c->cfg &= ~WLAN_BMISS_CFG_MIGRATING;
      if (has(c, WLAN_BMISS_CFG_SW_RUNNING)) hw_stats_from_vdev(c);
      break;
    default: break;
  }
}

// Beacon statistics of the vdev (client mask 20).
void bcn_stats_client(void* arg, const wlan_bmiss_report* r) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (r->event != WLAN_BMISS_EV_MISSED && r->event != WLAN_BMISS_EV_BEACON) return;
  if (v->bcn_count < 255) ++v->bcn_count;
  // The history shifts left as one 256-bit number with the newest beacon in bit 0 of word 0. Going
  // down from word 7 lets each word take the top bit of its lower neighbour before that neighbour
  // is shifted.
  for (uint32_t i = 7; i > 0; --i) v->bcn_miss_hist[i] = v->bcn_miss_hist[i] << 1 | v->bcn_miss_hist[i - 1] >> 31;
  v->bcn_miss_hist[0] <<= 1;
  if (r->event == WLAN_BMISS_EV_MISSED) {
    v->bcn_miss_hist[0] |= 1;
    if (v->bcn_missed < 255) ++v->bcn_missed;
  } else if (v->bcn_missed) {
    --v->bcn_missed;
  }
}

// The vdev's own beacon-miss notification (mask 11, 15 once up).
void vdev_bmiss_client(void* arg, const wlan_bmiss_report* r) {
  wlan_vdev_bmiss_event(static_cast<wlan_vdev*>(arg), r);
}

// Lower-MAC vdev event 32: the hardware saw its threshold of misses.
void wal_vdev_evt(void*, wal_pdev_event*, void* arg) {
  wlan_bmiss_offload_ctx* c = static_cast<wlan_bmiss_offload_ctx*>(arg);
  // An event that arrives after the context was disabled or returned to software is dropped, since
  // the switch below asserts when hardware mode is off.
  if (c->disable_bitmap || !has(c, WLAN_BMISS_CFG_HW)) return;
  wlan_hwbmiss_switch_2_swbmiss(c, c->hw_threshold);
  // The switch drops the beacon request on its way through wlan_hwbmiss_disable, so it has to be
  // raised again afterwards for software detection.
  wlan_beacon_requester_update(c->vdev, BEACON_REQUESTER_BMISS, 1);
}

// Lower-MAC pdev events 0x200 and 0x400 around a power-state change.
void wal_pdev_evt(void*, wal_pdev_event* ev, void* arg) {
  wlan_bmiss_offload_ctx* c = static_cast<wlan_bmiss_offload_ctx*>(arg);
  // Record {event bit, old state, new state}.
  const uint32_t new_state = ev ? ev->data[1] : 0;
  // Arriving in state 2, which pdev_awake tests for, puts the blocker back and resumes the
  // detection cycle. Before a change to state 1 or 3 the blocker is lifted and its timer stopped.
  if (ev && ev->type == PDEV_EV_POST && new_state == 2) {
    cck_restore(c);
    if (c->cck_detect_mode) cck_arm_next_beacon(c);
  } else if (ev && ev->type == PDEV_EV_PRE && (new_state == 1 || new_state == 3)) {
    cck_lift(c);
    timer_disarm(&c->cck_timer);
  }
}

void process(wlan_bmiss_offload_ctx* c, uint32_t count) {
  wlan_vdev* v = c->vdev;
  // One check stands for several beacons when the station does not listen to all of them, so the
  // counters advance by this number. A count of 0 leaves them alone, which the switch from
  // hardware needs because it has already loaded them.
  const uint32_t bpc = wlan_swbmiss_bcn_per_check(c);
  WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u check: counter %u", v->id, counter_of(c));
  // Tell the listeners a beacon was missed.
  deliver(c, WLAN_BMISS_EV_MISSED, nullptr);
  // The rate of the probing null frame by band, with the chain mask.
  const uint32_t mhz = v->chan ? v->chan->mhz : 0;
  uint32_t rate = mhz < MHZ_LOW_BAND && v->subtype != WLAN_VDEV_SUBTYPE_P2P_CLI ? RATE_CCK_2G : RATE_OFDM;
  rate |= (v->chain_mask & 0xff) << 8;
  // Count the misses since the last beacon; nothing more while disabled.
  if (count) c->missed_since_bcn = (uint8_t)(c->missed_since_bcn + bpc > 0xff ? 0xff : c->missed_since_bcn + bpc);
  // The listeners were told of the miss above, so statistics go on while detection is disabled,
  // but no stage advances and no timer is armed.
  if (c->disable_bitmap) return;
  // With first = 15, final = 10 and one beacon per check, the pre stage is reached at 11, the
  // first miss at 15 and the total at 25. A probe goes out at 15 and at 25, and the check after
  // that reports the final miss if no completion has settled it.
  const uint32_t first = first_of(c), total = first + final_of(c);
  // The software counter follows the total.
  if (count && has(c, WLAN_BMISS_CFG_SW_RUNNING) && total > counter_of(c)) set_counter(c, counter_of(c) + bpc);
  const uint32_t n = counter_of(c);
  // Past the pre-threshold: the first and final thresholds.
  if (has(c, WLAN_BMISS_CFG_PRE_REACHED)) {
    if (has(c, WLAN_BMISS_CFG_FIRST_REACHED)) {
      // The total was reached at an earlier check and no probe completion has cleared the stages
      // since, so the BSS counts as lost.
      if (has(c, WLAN_BMISS_CFG_FINAL_REACHED)) {
        timer_disarm(&c->miss_timer);
        report(c, WLAN_BMISS_EV_FINAL, 0);
        reset(c);
        // Set after the reset, which clears it. It makes a probe completion that arrives late
        // return at once instead of reporting a second time.
        c->final_reported = 1;
        return;
      }
      if (n >= total) {
        c->cfg |= WLAN_BMISS_CFG_FINAL_REACHED;
        // After 90 missed beacons a probe is not worth its airtime, so the final miss is reported
        // in the same check.
        if (c->missed_since_bcn >= MISSED_NO_PROBE) {
          timer_disarm(&c->miss_timer);
          report(c, WLAN_BMISS_EV_FINAL, 0);
          reset(c);
          c->final_reported = 1;
          c->missed_since_bcn = 0;
        } else {
          send_probe(c, rate);
        }
      }
      // A blocker lifted after a failed probe gets a limited number of beacons. With a snapshot of
      // 15 and a spare count of 5 it is restored when the counter reaches 21.
      if (c->cck_lifted && !c->cck_detect_mode && n > (uint32_t)c->cck_spare + c->counter_snapshot) cck_restore(c);
      // The reset above has already armed the timer or handed over to the hardware. Falling
      // through to arm_timer would start the software timer beside hardware detection.
      if (c->final_reported) return;
    } else if (n >= first) {
      // At most one stage is entered per call, so a counter that jumps far ahead still passes
      // through the pre and first events in order.
      c->cfg |= WLAN_BMISS_CFG_FIRST_REACHED;
      report(c, WLAN_BMISS_EV_FIRST, 0);
      diag_event(c, first);
      if (c->missed_since_bcn < MISSED_NO_PROBE) send_probe(c, rate);
    }
  } else if (n >= wlan_bmiss_pre_threshold(first)) {
    // The pre-threshold reached: tell the listeners and diag.
    c->cfg |= WLAN_BMISS_CFG_PRE_REACHED;
    c->final_reported = 0;
    deliver(c, WLAN_BMISS_EV_PRE, nullptr);
    diag_event(c, first > 15 ? first - first / 4 : wlan_bmiss_pre_threshold(first));
  }
  // Arm the miss timer.
  arm_timer(c);
}
}  // namespace

void wlan_swbmiss_null_tx_done(wlan_bmiss_offload_ctx* c, uint32_t status) {
  WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u probe done: status %u", c->vdev->id, status);
  // A completion may arrive after the final miss was reported or after detection stopped; neither
  // may change the state any more.
  if (c->final_reported || !has(c, WLAN_BMISS_CFG_SW_RUNNING)) return;
  // Read before the reset below, which clears the flag.
  const bool final_passed = has(c, WLAN_BMISS_CFG_FINAL_REACHED);
  if (has(c, WLAN_BMISS_CFG_FIRST_REACHED) && final_passed) timer_disarm(&c->miss_timer);
  if (status == 0) {
    reset(c);
    // The argument 1 tells listeners that the event comes from an acknowledged probe and not from
    // a beacon or an expired count. It also keeps report from sending the diag event.
    report(c, final_passed ? WLAN_BMISS_EV_FINAL : WLAN_BMISS_EV_BEACON, 1);
    return;
  }
  // With the total already passed, an unanswered probe settles the matter without waiting for the
  // next timer check.
  if (final_passed) {
    report(c, WLAN_BMISS_EV_FINAL, 0);
    reset(c);
    c->final_reported = 1;
  } else if (c->cck_enable && !c->cck_lifted && !c->cck_detect_mode) {
    // After an unanswered first probe the CCK blocker is lifted, and the counter at this moment is
    // the base for the spare count checked in process.
    cck_lift(c);
    c->counter_snapshot = (uint8_t)counter_of(c);
  }
}

uint32_t wlan_bmiss_pre_threshold(uint32_t first) {
  // The distance is a quarter of the first count but at least 4: a count of 15 gives 11, a count
  // of 40 gives 30. The last line returns 0 instead of wrapping when the count is 4 or less.
  const uint32_t d = first / 4 > 4 ? first / 4 : 4;
  return first > d ? first - d : 0;
}

uint64_t wlan_swbmiss_timer_delay_us(uint64_t tsf, uint32_t bi, uint32_t bpc) {
  const uint64_t per = (uint64_t)bi * TU_US;
  const uint64_t since = per ? tsf % per : 0;
  // With an interval of 100 TU, 2400 us since the last expected beacon and one beacon per check,
  // 153600 - 2400 = 151200 us is rounded down to 151000. Three beacons per check add two intervals
  // and give 356000. The subtraction cannot go below zero, as the elapsed part is shorter than one
  // interval.
  const uint64_t us = (uint64_t)bi * 1536 - since + (uint64_t)(bpc ? bpc - 1 : 0) * per;
  return us / 1000 * 1000;
}

uint32_t wlan_swbmiss_bcn_per_check(wlan_bmiss_offload_ctx* c) {
  wlan_vdev* v = c->vdev;
  uint32_t n;
  if (wlan_beacon_get_sync_mode(v) == 3) {
    const uint32_t lt = wlan_beacon_get_listen_time(v), bi = bintval_of(v);
    // In sync mode 3 the listen time is turned into whole intervals: 307200 us at 100 TU gives 3.
    // Without a listen time or an interval the DTIM period stands in, or 2 when that is unset too.
    n = lt && bi ? (lt / (bi * TU_US)) & 0xfff : (v->dtim ? v->dtim : 2);
  } else {
    n = wlan_beacon_get_listen_interval(v) & 0xfff;
  }
  // At least 1, because wlan_hwbmiss_enable divides by this value and a step of 0 would never
  // advance the counter.
  return n ? n : 1;
}

void wlan_bmiss_offload_module_init(wlan_dev* d, pool_ctxt* ctxs, pool_ctxt* clients, uint8_t* hist,
                                    uint16_t hist_size) {
  // Without both pools the module pointer stays null, and every later attach then returns null,
  // leaving the vdev without miss detection.
  if (!ctxs || !clients) {
    g_wlan_bmiss_module = nullptr;
    return;
  }
  g_module = {d, ctxs, clients, nullptr, nullptr, hist, 0, hist_size};
  g_wlan_bmiss_module = &g_module;
}

wlan_bmiss_offload_ctx* wlan_bmiss_offload_vdev_attach(wlan_bmiss_module* m, wlan_vdev* v) {
  if (!m) return nullptr;
  auto* c = static_cast<wlan_bmiss_offload_ctx*>(_pool_alloc(m->ctx_pool));
  if (!c) return nullptr;
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->module = m;
  // Registered before the context is linked anywhere else, so a failure needs no more than giving
  // the memory back.
  if (wlan_vdev_register_notif_handler(v, vdev_evt_handler, c) != WLAN_VDEV_NOTIF_OK) {
    _pool_free(m->ctx_pool, c);
    return nullptr;
  }
  c->cfg = (c->cfg & 0xe0000000u) | WLAN_BMISS_FIRST_DEFAULT | WLAN_BMISS_FINAL_DEFAULT << 8;
  c->saved_first = WLAN_BMISS_FIRST_DEFAULT;
  c->saved_final = WLAN_BMISS_FINAL_DEFAULT;
  // The context starts disabled by the vdev's own module bit, and the up notification clears it.
  // Detection therefore cannot start before the vdev is up.
  c->disable_bitmap = 1u << WLAN_BMISS_MODULE_VDEV;
  // The tail points at the link to fill next, which in an empty list is the head itself.
  // Registering a client writes through it, so it must be set before the first one.
  c->clients_tail = &c->clients;
  cmnos_timer_setfn(&c->miss_timer, miss_timer_fn, c);
  if (m->tail)
    m->tail->next = c;
  else
    m->head = c;
  m->tail = c;
  // The callback receives the module and not this context, because the frame handler walks all
  // contexts by itself. The handler never returns 2, so beacons stay available to other consumers.
  _offldmgr_register_nondata_offload(MGMT_CLIENT_BMISS,
                                     [](void* mod, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
                                       return wlan_swbmiss_offload_handler(mod, b->frame, b->len, b->rx_mhz,
                                                                           b->rssi) == 2
                                                  ? OFFLDMGR_CONSUMED
                                                  : OFFLDMGR_NOT_MINE;
                                     },
                                     m, MGMT_MASK_BEACON);
  if (!v->wal || wal_vdev_register_event_handler(v->wal, wal_vdev_evt, c, WAL_VDEV_EV_HW_BMISS) != WAL_STATUS_OK)
    cmnos_assert("wlan_bmiss", "wlan_bmiss_offload_vdev_attach", __LINE__);
  c->hw_enable_time = 0;
  c->cck_spare = 0xff;
  cmnos_timer_setfn(&c->cck_timer, cck_timer_fn, c);
  if (wal_pdev* p = pdev_of(c)) wal_pdev_register_event_handler(p, wal_pdev_evt, c, PDEV_EV_MASK);
  v->bmiss = c;
  return c;
}

void wlan_bmiss_offload_vdev_detach(wlan_bmiss_offload_ctx* c) {
  if (!c) return;
  wlan_bmiss_module* m = c->module;
  wlan_vdev* v = c->vdev;
  // The remaining client entries belong to the context and go back to their pool here, so clients
  // need not unregister before the detach.
  for (wlan_bmiss_client* e = c->clients; e;) {
    wlan_bmiss_client* next = e->next;
    _pool_free(m->client_pool, e);
    e = next;
  }
  c->clients = nullptr;
  wlan_bmiss_offload_ctx* prev = nullptr;
  for (wlan_bmiss_offload_ctx* x = m->head; x; prev = x, x = x->next) {
    if (x != c) continue;
    (prev ? prev->next : m->head) = c->next;
    // Removing the last context moves the tail back; otherwise the next attach would link onto
    // freed memory.
    if (m->tail == c) m->tail = prev;
    break;
  }
  _offldmgr_deregister_nondata_offload(MGMT_CLIENT_BMISS);  // this vdev's reference
  // Both timers carry the context as their argument, so they must be stopped before it returns to
  // the pool at the end.
  timer_disarm(&c->miss_timer);
  timer_disarm(&c->cck_timer);
  wlan_beacon_requester_update(v, BEACON_REQUESTER_BMISS, 0);
  if (v->wal && wal_vdev_unregister_event_handler(v->wal, wal_vdev_evt, c) != WAL_STATUS_OK)
    cmnos_assert("wlan_bmiss", "wlan_bmiss_offload_vdev_detach", __LINE__);
  if (wal_pdev* p = pdev_of(c)) wal_pdev_unregister_event_handler(p, wal_pdev_evt, c);
  wlan_vdev_unregister_notif_handler(v, vdev_evt_handler, c);
  v->bmiss = nullptr;
  _pool_free(m->ctx_pool, c);
}

int wlan_bmiss_offload_register_notif_handler(wlan_bmiss_offload_ctx* c, wlan_bmiss_notif_fn cb, void* cx,
                                              uint8_t mask) {
  // A callback and context pair is registered once. Repeating the call succeeds but keeps the old
  // mask; wlan_bmiss_offload_set_notif_mask changes it.
  for (wlan_bmiss_client* e = c->clients; e; e = e->next)
    if (e->cb == cb && e->ctx == cx) return 0;
  auto* e = static_cast<wlan_bmiss_client*>(_pool_alloc(c->module->client_pool));
  if (!e) return 2;
  *e = {mask, nullptr, cb, cx};
  *c->clients_tail = e;
  c->clients_tail = &e->next;
  return 0;
}

void wlan_bmiss_offload_unregister_notif_handler(wlan_bmiss_offload_ctx* c, wlan_bmiss_notif_fn cb, void* cx) {
  // The walk holds the address of the link and not of the entry, so the head and a middle entry
  // are removed in the same way.
  for (wlan_bmiss_client** l = &c->clients; *l; l = &(*l)->next) {
    wlan_bmiss_client* e = *l;
    if (e->cb != cb || e->ctx != cx) continue;
    *l = e->next;
    // When the last entry goes, the tail has to return to the link that pointed at it, as the
    // entry's own link is about to be freed.
    if (c->clients_tail == &e->next) c->clients_tail = l;
    _pool_free(c->module->client_pool, e);
    return;
  }
}

int wlan_bmiss_offload_set_notif_mask(wlan_bmiss_offload_ctx* c, wlan_bmiss_notif_fn cb, void* cx, uint8_t mask) {
  for (wlan_bmiss_client* e = c->clients; e; e = e->next)
    if (e->cb == cb && e->ctx == cx) {
      e->mask = mask;
      return 0;
    }
  return -1;
}

void wlan_swbmiss_disable(wlan_bmiss_offload_ctx* c, uint32_t id) {
  if (id >= WLAN_BMISS_MODULES) {
    cmnos_assert("wlan_bmiss", "wlan_swbmiss_disable", __LINE__);
    return;
  }
  history(c, HIST_DISABLE, id);
  // The bitmap holds one bit per module and no count: two disables by one module are undone by a
  // single enable.
  if (c->disable_bitmap & (1u << id)) return;
  const bool was_empty = c->disable_bitmap == 0;
  c->disable_bitmap |= 1u << id;
  WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u disabled by module %u: %x", c->vdev->id, id, c->disable_bitmap);
  // The step from no module to one stops detection. Further modules only add their bit, since the
  // timer and the hardware are already off.
  if (was_empty) {
    timer_disarm(&c->miss_timer);
    if (has(c, WLAN_BMISS_CFG_HW)) {
      c->hw_enable_time = 0;
      wlan_hwbmiss_disable(c);
    }
  }
  timer_disarm(&c->cck_timer);
  cck_restore(c);
}

void wlan_swbmiss_enable(wlan_bmiss_offload_ctx* c, uint32_t id) {
  if (id >= WLAN_BMISS_MODULES) {
    cmnos_assert("wlan_bmiss", "wlan_swbmiss_enable", __LINE__);
    return;
  }
  history(c, HIST_ENABLE, id);
  if (!(c->disable_bitmap & (1u << id))) return;
  c->disable_bitmap &= ~(1u << id);
  WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u enabled by module %u: %x", c->vdev->id, id, c->disable_bitmap);
  // Detection resumes when the last bit is cleared and the station is up. With modules 1 and 5
  // disabling it, an enable by 5 alone changes the bitmap and nothing else.
  if (!is_up_sta(c->vdev) || c->disable_bitmap) return;
  if (c->cck_detect_mode) cck_arm_next_beacon(c);
  // Software detection needs the MAC to deliver beacons, so it raises the beacon request; the
  // hardware path drops that request instead.
  if (!hw_possible(c, false)) {
    wlan_beacon_requester_update(c->vdev, BEACON_REQUESTER_BMISS, 1);
    arm_timer(c);
  } else {
    wlan_hwbmiss_enable(c);
  }
}

int wlan_swbmiss_set_bmiss_cnt(wlan_bmiss_offload_ctx* c, uint32_t kind, uint32_t value, uint32_t apply) {
  if (kind != WLAN_BMISS_KIND_FIRST && kind != WLAN_BMISS_KIND_FINAL) return -1;
  const bool first = kind == WLAN_BMISS_KIND_FIRST;
  // A value of 0 is let through because it stands for restoring a saved or default count.
  if (first && value && value < WLAN_BMISS_FIRST_MIN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bmiss vdev %u: first count %u below %u refused", c->vdev->id, value,
             WLAN_BMISS_FIRST_MIN);
    return -1;
  }
  const uint32_t shift = first ? 0 : 8;
  auto put = [&](uint32_t n) { c->cfg = (c->cfg & ~(0xffu << shift)) | (n & 0xff) << shift; };
  uint8_t& saved = first ? c->saved_first : c->saved_final;
  const uint32_t def = first ? WLAN_BMISS_FIRST_DEFAULT : WLAN_BMISS_FINAL_DEFAULT;
  const uint32_t restore = saved ? saved : def;
  // Without apply the value becomes the new base and is remembered for later restores. With apply
  // the saved count stays, so a following 0 returns to it.
  if (!apply) {
    saved = (uint8_t)value;
    put(value ? value : def);
    return 0;
  }
  const uint32_t own = first ? WLAN_BMISS_CFG_FIRST_REACHED : WLAN_BMISS_CFG_FINAL_REACHED;
  // While no stage has been reached the field can simply be replaced. Once one has, a change is
  // taken only for the count whose own stage was reached; otherwise the call returns 0 and leaves
  // everything as it was.
  if (!has(c, WLAN_BMISS_CFG_FIRST_REACHED | WLAN_BMISS_CFG_FINAL_REACHED)) {
    if (value) {
      put(value);
    } else {
      put(restore);
      if (first) set_counter(c, 0);
    }
  } else if (has(c, own)) {
    if (!value) {
      put(restore);
      set_counter(c, restore);
    } else {
      put(value);
      c->cfg &= ~(WLAN_BMISS_CFG_FIRST_REACHED | WLAN_BMISS_CFG_FINAL_REACHED | WLAN_BMISS_CFG_PRE_REACHED);
    }
  }
  return 0;
}

uint32_t wlan_vdev_swbmiss_enable_all_sta(wlan_dev* d, uint32_t enable, uint32_t mhz, uint32_t id, uint32_t mac) {
  if (!d) return 0;
  // On a device with a single MAC the mac argument is ignored.
  const uint32_t by_mac = d->mac_count > 1 && mac != WLAN_BMISS_ANY_MAC;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || v->type != WLAN_VDEV_TYPE_STA || v->subtype == WLAN_VDEV_SUBTYPE_NO_BMISS ||
        !(v->state_flags & WLAN_VDEV_ST_STARTED) || !v->chan || !v->bmiss)
      continue;
    if (by_mac && v->mac_id != mac) continue;
    // Stations on the given frequency are left out, and 0 leaves none out. The recovery passes its
    // own channel here, so that stations sharing it keep their detection.
    if (mhz && v->chan->mhz == mhz) continue;
    if (enable)
      wlan_swbmiss_enable(v->bmiss, id);
    else
      wlan_swbmiss_disable(v->bmiss, id);
  }
  return by_mac;
}

void wlan_hwbmiss_enable(wlan_bmiss_offload_ctx* c) {
  if (c->disable_bitmap || !has(c, WLAN_BMISS_CFG_SW_RUNNING)) return;
  // The hardware starts from zero, so it may take over only before the pre stage; the callers test
  // this or reset first.
  if (has(c, WLAN_BMISS_CFG_PRE_REACHED)) {
    cmnos_assert("wlan_bmiss", "wlan_hwbmiss_enable", __LINE__);
    return;
  }
  c->cfg |= WLAN_BMISS_CFG_HW;
  const uint32_t bpc = wlan_swbmiss_bcn_per_check(c);
  // Rounded up to whole checks: a first count of 15 has a pre-threshold of 11, and with three
  // beacons per check that gives 4. The minimum switch would then raise it to 5.
  uint32_t th = (wlan_bmiss_pre_threshold(first_of(c)) + bpc - 1) / bpc;
  // A threshold of 0 would switch the hardware offload off: at least one check.
  if (th < 1) th = 1;
  if (g_wlan_bmiss_min_threshold == 1 && th < HW_MIN_THRESHOLD) th = HW_MIN_THRESHOLD;
  c->hw_threshold = (uint8_t)th;
  if (c->vdev->wal) wal_beacon_vdev_set_bmiss_threshold(c->vdev->wal, th);
  c->hw_enable_time = cmnos_get_time_us64();
  // The MAC continues the statistics from the vdev's history, so the averages survive the change
  // of detector.
  hw_stats_from_vdev(c);
  WLAN_MSG(MSG_LEGACY_HIGH, "bmiss vdev %u: hardware offload on, threshold %u", c->vdev->id, th);
  wlan_beacon_requester_update(c->vdev, BEACON_REQUESTER_BMISS, 0);
}

void wlan_hwbmiss_disable(wlan_bmiss_offload_ctx* c) {
  // The statistics are taken over before the threshold of 0 below switches the hardware detection
  // off.
  hw_stats_to_vdev(c);
  if (!has(c, WLAN_BMISS_CFG_HW)) {
    cmnos_assert("wlan_bmiss", "wlan_hwbmiss_disable", __LINE__);
    return;
  }
  c->cfg &= ~WLAN_BMISS_CFG_HW;
  if (c->vdev->wal) wal_beacon_vdev_set_bmiss_threshold(c->vdev->wal, 0);
  wlan_beacon_requester_update(c->vdev, BEACON_REQUESTER_BMISS, 0);
}

void wlan_hwbmiss_switch_2_swbmiss(wlan_bmiss_offload_ctx* c, uint32_t missed_checks) {
  if (!has(c, WLAN_BMISS_CFG_HW)) {
    cmnos_assert("wlan_bmiss", "wlan_hwbmiss_switch_2_swbmiss", __LINE__);
    return;
  }
  wlan_vdev* v = c->vdev;
  const uint32_t bpc = wlan_swbmiss_bcn_per_check(c);
  set_counter(c, bpc * missed_checks);
  v->bcn_missed = counter_of(c) > 255 ? 255 : counter_of(c);
  // An unknown interval is taken as 100 TU, which also keeps the division below from failing.
  const uint32_t bi = bintval_of(v) ? bintval_of(v) : 100;
  const uint64_t elapsed = c->hw_enable_time ? (cmnos_get_time_us64() - c->hw_enable_time) / ((uint64_t)bi * TU_US) : 0;
  uint32_t n = c->hw_threshold;
  if (g_wlan_bmiss_min_threshold == 1 && n < HW_MIN_THRESHOLD) n = HW_MIN_THRESHOLD;
  const uint32_t th_beacons = n * bpc;
  uint32_t m = c->missed_since_bcn;
  // If the hardware ran no longer than its threshold, no beacon can have come in between and the
  // earlier misses still count: 6 before and a threshold of 4 give 10. After a longer run some
  // beacon was heard, so only the 4 are kept.
  m = (!c->hw_enable_time || elapsed <= th_beacons) ? m + th_beacons : th_beacons;
  c->missed_since_bcn = (uint8_t)(m > 255 ? 255 : m);
  WLAN_MSG(MSG_LEGACY_HIGH, "bmiss vdev %u: hardware to software, counter %u", v->id, counter_of(c));
  WLAN_MSG(MSG_LEGACY_HIGH, "bmiss vdev %u: elapsed %u beacons, missed since beacon %u", v->id, (uint32_t)elapsed,
           c->missed_since_bcn);
  // Hardware mode must be off before process runs, because reset returns early in that mode and
  // the software timer is to take over.
  wlan_hwbmiss_disable(c);
  // Called with 0, as the counter already holds the hardware's misses. With three beacons per
  // check and a threshold of 4 it is 12, past a pre-threshold of 11, so the pre event follows at
  // once.
  process(c, 0);
}

void wlan_swbmiss_switch_2_hwbmiss(wlan_bmiss_offload_ctx* c) {
  WLAN_MSG(MSG_LEGACY_HIGH, "bmiss vdev %u: software to hardware", c->vdev->id);
  if (has(c, WLAN_BMISS_CFG_HW) || has(c, WLAN_BMISS_CFG_PRE_REACHED)) {
    cmnos_assert("wlan_bmiss", "wlan_swbmiss_switch_2_hwbmiss", __LINE__);
    return;
  }
  timer_disarm(&c->miss_timer);
  wlan_hwbmiss_enable(c);
}

void wlan_hwbmiss_reenable(wlan_bmiss_offload_ctx* c) {
  WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u: re-enable", c->vdev->id);
  // In hardware mode this computes and writes the threshold again, which picks up changed counts
  // or listen intervals.
  if (has(c, WLAN_BMISS_CFG_HW)) wlan_hwbmiss_enable(c);
}

void wlan_bmiss_mac_reevaluate(wlan_dev* d, uint32_t mac) {
  for (uint32_t i = 0; d && i < d->vdev_count; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_is_free(v) || !is_up_sta(v) || v->mac_id != mac || !v->bmiss) continue;
    wlan_bmiss_offload_ctx* c = v->bmiss;
    // Asked with the migration test, which leaves out the pre stage; that is why the condition
    // below checks it separately.
    const bool possible = hw_possible(c, true);
    if (!has(c, WLAN_BMISS_CFG_HW) && possible && !has(c, WLAN_BMISS_CFG_PRE_REACHED) && !c->disable_bitmap &&
        has(c, WLAN_BMISS_CFG_SW_RUNNING))
      wlan_swbmiss_switch_2_hwbmiss(c);
    else if (has(c, WLAN_BMISS_CFG_HW) && !possible)
      wlan_hwbmiss_switch_2_swbmiss(c, pdev_of(c) ? wal_hwbmiss_missed_checks(pdev_of(c)) : 0);
    WLAN_MSG(MSG_LEGACY_MED, "bmiss vdev %u: hardware mode %u", v->id, has(c, WLAN_BMISS_CFG_HW) ? 1 : 0);
  }
}

void wlan_bmiss_force_check(wal_vdev* wal) {
  wlan_vdev* v = wlan_vdev_wal_vdev_to_vdev(wal);
  // In hardware mode there is no software check to force. Otherwise the pending timer is cancelled
  // and one check is counted immediately.
  if (!v || !v->bmiss || has(v->bmiss, WLAN_BMISS_CFG_HW)) return;
  timer_disarm(&v->bmiss->miss_timer);
  process(v->bmiss, 1);
}

void wlan_bmiss_cck_rate_check(uint32_t kbps, wlan_vdev* v) {
  if (!v || !v->bmiss) return;
  // These are the four CCK rates, 1, 2, 5.5 and 11 Mbit/s. The mark set below is what
  // wlan_bmiss_cck_ctrl requires before it accepts a command.
  if (kbps != 1000 && kbps != 2000 && kbps != 5500 && kbps != 11000) return;
  v->bmiss->cck_rate_bss = 1;
  cck_load_cfg(v->bmiss);
}

// The own beacon path's mark: the same rate check.
void wlan_bmiss_mark_11b_beacon(uint32_t kbps, wlan_vdev* v) { wlan_bmiss_cck_rate_check(kbps, v); }

void wlan_bmiss_test_cmd(wlan_vdev* v, uint32_t cmd, uint8_t value) { wlan_bmiss_cck_ctrl(v, cmd, value); }

void wlan_bmiss_cck_ctrl(wlan_vdev* v, uint32_t event, uint32_t arg) {
  if (!v || !v->bmiss || !is_up_sta(v) || v->subtype != WLAN_VDEV_SUBTYPE_NONE || !v->bmiss->cck_rate_bss) return;
  wlan_bmiss_offload_ctx* c = v->bmiss;
  if (event == 6) {
    cck_reset(c);
    cck_load_cfg(c);
    if (arg == 1) {
      c->cck_detect_mode = 1;
      cck_arm_next_beacon(c);
    }
  } else if (event == 5) {
    if (arg == 1) {
      // The reset comes first because it restores the blocker and stops the timer; run after the
      // lift it would undo it.
      cck_reset(c);
      cck_lift(c);
      c->cck_forced = 1;
    } else {
      cck_restore(c);
      cck_load_cfg(c);
      c->cck_forced = 0;
    }
  }
}

namespace {
uint32_t mhz_channel(uint32_t mhz) {
  // Channel 14 lies off the 5 MHz grid: the formula below would give 15 for it, while 2437 gives 6
  // as expected.
  if (mhz == 2484) return 14;
  if (mhz >= 2407 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz >= 5000) return (mhz - 5000) / 5;
  return 0;
}
}  // namespace

int wlan_swbmiss_offload_handler(void* mod, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  wlan_bmiss_module* m = static_cast<wlan_bmiss_module*>(mod);
  // Shorter than the 24-byte management header, the address compared below might lie outside the
  // frame.
  if (!m || !f || len < 24) return 0;
  const uint8_t fc = f[0];
  if (fc & 0x0c) return 0;  // not management
  if ((fc & 0xf0) != 0x80 && (fc & 0xf0) != 0x50) return 0;
  // The loop does not stop at a match, because several stations may be joined to the same BSS and
  // each has its own counters.
  for (wlan_bmiss_offload_ctx* c = m->head; c; c = c->next) {
    if (!has(c, WLAN_BMISS_CFG_SW_RUNNING)) continue;
    wlan_vdev* v = c->vdev;
    if (!v) {
      cmnos_assert("wlan_bmiss", "wlan_swbmiss_offload_handler", __LINE__);
      return 0;
    }
    // Offset 10 is the transmitter address, which in beacons and probe responses of an access
    // point is compared with the BSSID.
    if (!v->chan || memcmp(f + 10, v->chan->bssid, 6) != 0) continue;
    c->missed_since_bcn = 0;
    // The counters are cleared before the event goes out, so a client that reads the state sees
    // the recovered one.
    reset(c);
    // The channel an element of the frame names; a frame without one
    // (receive frequency 0 stands for none) does not update the RSSI.
    const uint32_t ch = wlan_frame_chan_num(f, len, 0);
    if (rx_mhz == v->chan->mhz && ch && ch == mhz_channel(v->chan->mhz)) brssi_mon_update_from_beacon(v, rssi);
    cck_recovery(c);
    deliver(c, WLAN_BMISS_EV_BEACON, f);
  }
  return 0;
}

// The vdev layer's side: attach with its two clients, and the migration handler.
void wlan_vdev_bmiss_attach(wlan_vdev* v) {
  wlan_bmiss_offload_ctx* c = wlan_bmiss_offload_vdev_attach(g_wlan_bmiss_module, v);
  if (!c) return;
  // The mask 11 covers pre, final and first miss (8, 2, 1). Beacon events (4) are added with 15
  // once the vdev is up, while the statistics client takes beacons and missed checks (4 and 16).
  if (wlan_bmiss_offload_register_notif_handler(c, vdev_bmiss_client, v, 11) != 0 ||
      wlan_bmiss_offload_register_notif_handler(c, bcn_stats_client, v, 20) != 0)
    cmnos_assert("wlan_bmiss", "wlan_vdev_bmiss_attach", __LINE__);
}
void wlan_vdev_bmiss_detach(wlan_vdev* v) { wlan_bmiss_offload_vdev_detach(v->bmiss); }
void wlan_vdev_bmiss_up(wlan_vdev* v) {
  if (v->bmiss) wlan_bmiss_offload_set_notif_mask(v->bmiss, vdev_bmiss_client, v, 15);
}

void wlan_vdev_migration_bmiss_notif(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  if (!v->bmiss) return;
  if (ev->code == WLAN_VDEV_EV_MIGRATE_BEGIN) {
    wlan_swbmiss_disable(v->bmiss, WLAN_BMISS_MODULE_VDEV);
  } else if (ev->code == WLAN_VDEV_EV_MIGRATE_END) {
    // Detection is enabled first and the two MACs are examined afterwards, because the number of
    // up vdevs changes on both and either may gain or lose hardware detection.
    wlan_swbmiss_enable(v->bmiss, WLAN_BMISS_MODULE_VDEV);
    wlan_bmiss_mac_reevaluate(v->dev, ev->arg);
    wlan_bmiss_mac_reevaluate(v->dev, ev->arg2);
  }
}

// ---- beacon-miss channel recovery ------------------------------------------------------
//
// A station that misses beacons asks the off-channel scheduler for a long,
// high-priority stretch of its home channel (a concurrent group owner on
// another channel takes a one-shot absence for it) and keeps the other
// stations' miss detection quiet meanwhile. A stretch that ends without a
// beacon is asked for again 7120 us before the TBTT two intervals after the
// next; a beacon or the final miss ends it.

namespace {
constexpr uint32_t RECOVERY_MODULE = WLAN_BMISS_MODULE_CHAN;

void recovery_end(wlan_vdev* v) {
  // The request pointer is shared with the critical request of a starting vdev. The active flag
  // tells that it holds the recovery's own request, and without it the pointer must be left alone.
  if (v->crit_ch_req && (wlan_vdev_sched_of(v).flags & WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE)) {
    wlan_vdev_ch_req_drop(&v->crit_ch_req);
  }
  wlan_vdev_sched_of(v).flags &= (uint16_t)~WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE;
  wlan_vdev_swbmiss_enable_all_sta(v->dev, 1, v->chan ? v->chan->mhz : 0, RECOVERY_MODULE, v->mac_id);
}

uint8_t chan_num(uint32_t mhz) {
  return (uint8_t)(mhz >= 5000 ? (mhz - 5000) / 5 : mhz >= 2407 ? (mhz - 2407) / 5 : 0);
}

// Diag record 6454 of a beacon event: 1, MAC id + 1, channel number, the BSS
// peer's id, beacon RSSI.
void recovery_diag(wlan_vdev* v) {
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  uint8_t rec[20] = {};
  wlan_put_le32(rec, 1);
  wlan_put_le32(rec + 4, v->mac_id + 1u);
  wlan_put_le32(rec + 8, chan_num(v->chan ? v->chan->mhz : 0));
  wlan_put_le32(rec + 12, bss ? bss->assoc_id : 0u);
  wlan_put_le32(rec + 16, brssi_mon_get_bcn_rssi(v));
  event_report_payload(WLAN_BMISS_DIAG_RECORD, sizeof rec, rec);
}

bool pdev_awake(const wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  const wal_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->wal_devs[v->mac_id] : nullptr;
  return p && p->power_state == 2;
}
}  // namespace

void wlan_vdev_bmiss_event(wlan_vdev* v, const wlan_bmiss_report* r) {
  if (!v || !r) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u beacon miss event %u arg %u", v->id, r->event, r->arg);
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  switch (r->event) {
    case WLAN_BMISS_EV_FIRST:
      // The first miss asks for the channel at once. If a critical request is already held, the
      // call returns without making another.
      wlan_vdev_bmiss_ch_req_start(v, 0);
      if (v->roam_ctx) wlan_roam_bmiss_notif_handler(v, r->event);
      break;
    case WLAN_BMISS_EV_FINAL:
      v->conn_byte = 1;
      s.flags &= (uint16_t)~WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD;
      recovery_end(v);
      if (v->roam_ctx)
        wlan_roam_bmiss_notif_handler(v, r->event);
      else
        _wlan_roam_event_to_host_with_notif_params(v->id, WLAN_BMISS_ROAM_REASON_LINK_LOST, 0, 0);
      break;
    case WLAN_BMISS_EV_BEACON:
      if (v->roam_ctx) wlan_roam_bmiss_notif_handler(v, r->event);
      // The hold flag is set by the pre event and cleared by a beacon or the final miss, so the
      // recovery is ended once and not on each beacon.
      if (s.flags & WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD) {
        s.flags &= (uint16_t)~WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD;
        recovery_end(v);
      }
      // An acknowledged probe proves the link but is no beacon, so the steps below, which rest on
      // a received beacon, are skipped.
      if (r->arg) {
        wlan_beacon_requesters_clear(v);
        break;
      }
      if (v->crit_flags & WLAN_VDEV_CF_POST_UP) {
        v->crit_flags &= (uint16_t)~WLAN_VDEV_CF_POST_UP;
        wlan_vdev_crit_ch_req_release(v, WLAN_CRIT_REL_CONNECTED);
      }
      if ((v->flags2 & WLAN_VDEV_F2_CRIT_STATE) != WLAN_CRIT_STATE_ENDED) {
        // Adding 0xc0 within the low byte subtracts one from the count in bits 6 and 7 and leaves
        // the bits below alone: 0x80 becomes 0x40. The release happens on the first beacon that
        // finds the count at zero.
        if (v->flags2 & WLAN_VDEV_F2_DEFER_COUNT)
          v->flags2 = (v->flags2 & 0xffffff00u) | ((v->flags2 + 0xc0u) & 0xffu);
        else
          wlan_vdev_crit_ch_req_release(v, WLAN_CRIT_REL_BEACON);
      }
      if (v->state_flags & WLAN_VDEV_ST_STARTED) wlan_vdev_ap_bcn_offset_resync(v);
      // The counter advances only while the MAC is awake, because the second half of the condition
      // is not evaluated otherwise.
      if (pdev_awake(v) && ++s.bcn_events % WLAN_BMISS_DIAG_EVERY == 0) recovery_diag(v);
      break;
    case WLAN_BMISS_EV_PRE:
      s.flags |= WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD;
      wlan_beacon_requester_update(v, 0, 1);
      break;
    default:
      break;
  }
}

void wlan_vdev_bmiss_ch_req_start(wlan_vdev* v, uint32_t delay) {
  // A held request of either kind blocks a new one, so a caller that wants to renew its own has to
  // drop it first.
  if (!v || v->crit_ch_req || !(v->state_flags & WLAN_VDEV_ST_STARTED) || !v->chan) return;
  const uint32_t bi = (uint32_t)v->chan->bintval * TU_US;
  if (!bi) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, no recovery request", v->id);
    return;
  }
  wlan_dev* d = v->dev;
  ocs_ch_req_params rec{};
  // For a 100 TU interval this is 20480 + 2 x 102400 = 225280 us, long enough for two beacons to
  // be due.
  rec.duration = WLAN_BMISS_REC_BASE_US + 2 * bi;
  rec.start = cmnos_get_time_us() + delay;
  rec.priority = WLAN_BMISS_REC_PRIORITY;
  if (delay) rec.flags |= OCS_PARAM_F_STRICT;
  const uint32_t g = d && v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id] ? d->pdev[v->mac_id]->value_3072 : 3072;
  // Looks for started group owners on the same MAC but another channel. They would be interrupted
  // by the request, so each is asked for an absence that covers it.
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* go = d->vdevs[i];
    if (!go || go == v || wlan_vdev_is_free(go) || go->subtype != WLAN_VDEV_SUBTYPE_P2P_GO ||
        !(go->state_flags & WLAN_VDEV_ST_STARTED) || !go->chan || go->mac_id != v->mac_id ||
        go->chan->mhz == v->chan->mhz || (go->p2p_byte & 0x2))
      continue;
    const uint32_t gx = wlan_vdev_get_dpd_cal_extra_time(go);
    uint32_t granted = 0;
    if (p2p_go_schedule_one_shot_noa(go, gx + 2 * g + rec.duration + wlan_vdev_get_dpd_cal_extra_time(v), &granted,
                                     0, 0) == 1) {
      // The start moves into the granted absence behind the group owner's own extra time and the
      // guard, and becomes strict because the absence will not wait.
      rec.start = granted + g + gx;
      rec.flags |= OCS_PARAM_F_STRICT;
    }
  }
  // A request without a fixed start may slide, but for no more than 1.024 s before it expires.
  if (!(rec.flags & OCS_PARAM_F_STRICT)) {
    rec.expiry = rec.start + WLAN_BMISS_REC_END_US;
    rec.flags |= OCS_PARAM_F_EXPIRY;
  }
  v->crit_ch_req = wlan_vdev_ch_req_create(v, rec, wlan_vdev_bmiss_ch_req_cb);
  if (!v->crit_ch_req) return;
  // Set before the request is started, since the callback ignores events while the flag is clear.
  wlan_vdev_sched_of(v).flags |= WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u recovery request: start %u for %u us", v->id, rec.start, rec.duration);
  resmgr_ocs_ch_req_start(resmgr_get_ctxt(), v->crit_ch_req);
}

void wlan_vdev_bmiss_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  wlan_vdev* v = reinterpret_cast<wlan_vdev*>(arg);
  if (!v || wlan_vdev_is_free(v) || req != v->crit_ch_req || !(wlan_vdev_sched_of(v).flags & WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE))
    return;
  if (event == OCS_EV_ON_CHAN) {
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u recovery request on channel", v->id);
    // While the radio stays on this channel, stations on other frequencies cannot hear their
    // beacons, so their detection is held off to avoid false misses.
    wlan_vdev_swbmiss_enable_all_sta(v->dev, 0, v->chan ? v->chan->mhz : 0, RECOVERY_MODULE, v->mac_id);
    return;
  }
  if (event != OCS_EV_SLOT_END && event != OCS_EV_FINISHED) return;
  // Dropped before the new start below, which would otherwise return because a request is still
  // held.
  wlan_vdev_ch_req_drop(&v->crit_ch_req);
  wlan_vdev_sched_of(v).flags &= (uint16_t)~WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE;
  const uint32_t bi = v->chan ? (uint32_t)v->chan->bintval * TU_US : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u recovery request over (event %u), again", v->id, event);
  if (bi) {
    const uint32_t next = wlan_vdev_get_time_to_next_tbtt(v, bi);
    // With the next TBTT in 30000 us and an interval of 102400 us the delay is 30000 + 204800 -
    // 7120 = 227680 us. A non-zero delay also makes the new request strict.
    wlan_vdev_bmiss_ch_req_start(v, next + 2 * bi - WLAN_BMISS_REC_LEAD_US);
  }
  // The other stations detect misses again in the gap, until the renewed request reports that it
  // is on the channel.
  wlan_vdev_swbmiss_enable_all_sta(v->dev, 1, v->chan ? v->chan->mhz : 0, RECOVERY_MODULE, v->mac_id);
}
