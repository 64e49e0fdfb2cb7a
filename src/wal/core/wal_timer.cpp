// WAL timers, MAC time and the null-frame kickout.
//
// The timer wrapper and the time sources are thin layers over the OS
// timers, the OS clock and the MAC's global counter. The pdev temperature
// timer reports the last reading once a second to the thermal manager's
// hook while the MAC is awake: the power-state events stop it while the
// MAC sleeps and restart it when the MAC wakes.
//
// While the host sleeps, the power-save code keeps per-peer statistics of
// the null frames it sends to the access points of station vdevs (window
// start, successes, failures, bytes). A peer whose window is at least 70 s
// old, whose null frames failed at least 80 % of the time and whose bytes
// x 100 / elapsed ms reach 80 is kicked out: peer data event 0x10000 with
// reason 23 tells the upper MAC. A peer's 12-bit tracking counter that
// reached 256 marks a pending kickout, delivered by the pdev check.
#include "wal/core/obj/wal_timer.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "halphy/halphy_bdf.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wal/core/wal_timer.h"

CMNOS_ASSERT_FILE("wal_timer");

namespace {
enum : uint32_t {
  SUCC_MASK = 0xffff,
  FAIL_SHIFT = 16,
  SEQ12_SHIFT = 5,
  SEQ12_MASK = 0xfffu << SEQ12_SHIFT,
  SEQ12_PENDING_MASK = 0xfu << 13,   // the counter's top four bits: it reached 256
  STAMP_SHIFT = 17,
  KICKOUT_KIND_CHECK = 2,            // record word 2: found by the window check
  KICKOUT_KIND_PENDING = 1,          // by the pending counter
  POWER_ASLEEP = 1, POWER_AWAKE = 2, POWER_NONE = 3,
};

// The temperature report state. Installing the upper MAC's hook switches the
// report on: the lower MAC samples its PHY once a period and hands the
// reading to whoever installed the hook.
struct temp_report {
  uint32_t enable;
  int32_t last;
  int32_t minimum;
  wal_temp_hook_fn hook;
};
WLAN_BSS temp_report g_temp_report;

bool is_up_sta(const wal_vdev* v) { return v->type == WAL_VDEV_TYPE_STA && (v->flags & WAL_VDEV_F_UP); }
uint32_t successes(const wal_peer* p) { return p->null_counts & SUCC_MASK; }
uint32_t failures(const wal_peer* p) { return p->null_counts >> FAIL_SHIFT; }
}  // namespace

// ---- timers and time -----------------------------------------------------------------------

void wal_timer_init(wal_timer* t, cmnos_timer_fn fn, void* arg) {
  A_ASSERT(t);
  cmnos_timer_setfn(&t->timer, fn, arg);
  t->flags = 0;
}
void wal_timer_start(wal_timer* t, uint32_t duration_us, uint32_t repeat) {
  A_ASSERT(t);
  cmnos_timer_arm(&t->timer, (uint64_t)duration_us, repeat);
}
uint64_t wal_get_time_us(void) { return cmnos_get_time_us64(); }

uint64_t wal_pdev_get_global_count(wal_pdev* p) { return p && p->mac_ctx ? whalGetGlobalCount(p->mac_ctx) : 0; }
uint64_t wal_pdev_get_global_count_2(wal_pdev* p) { return wal_pdev_get_global_count(p); }

void* wal_ram_alloc_arena1(uint32_t size) { return cmnos_allocram_base(CMNOS_ARENA_LARGE, size); }

// ---- temperature timer ---------------------------------------------------------------------

void wal_soc_set_temp_hook(wal_temp_hook_fn fn) {
  g_temp_report.hook = fn;
  g_temp_report.enable = fn != nullptr;
}
wal_temp_hook_fn wal_pdev_temp_report_hook(void) { return g_temp_report.hook; }
void wal_pdev_temp_report_config(uint32_t enable, int32_t minimum) {
  g_temp_report.enable = enable;
  g_temp_report.minimum = minimum;
}
void wal_pdev_temp_reading(int32_t t) { g_temp_report.last = t; }
int32_t wal_get_temperature(void) {
  const temp_report& r = g_temp_report;
  return r.last < r.minimum ? r.minimum : r.last;
}

void wal_pdev_temp_timer_restart(wal_pdev* p) {
  A_ASSERT(p);
  cmnos_timer_disarm(&p->temp_timer);
  cmnos_timer_arm(&p->temp_timer, WAL_TEMP_PERIOD_US, 0);
}

// One sample of the MAC's PHY: its chains' temperatures in degrees C (the
// PHY reads each chain of its transmit mask; a chain without thermal
// calibration reads the PHY's default). The hottest chain is the reading.
// False when the pdev has no PHY or the PHY read no chain.
static bool wal_pdev_temp_sample(wal_pdev* p, int32_t* t) {
  if (!p->phy) return false;
  constexpr uint16_t kUnread = 0x8000;  // no chain reads this (a 16-bit signed minimum)
  uint16_t deg[2] = {kUnread, kUnread};
  halphy_bdf_GetCurrentTempInDegC(p->phy, deg);
  bool any = false;
  for (uint16_t d : deg) {
    if (d == kUnread) continue;
    const int32_t v = (int16_t)d;
    if (!any || v > *t) *t = v;
    any = true;
  }
  return any;
}

void wal_pdev_temp_timer_fn(cmnos_timer*, void* arg) {
  auto* p = static_cast<wal_pdev*>(arg);
  wal_pdev_temp_timer_restart(p);
  const temp_report& r = g_temp_report;
  if (!r.enable) return;
  // A new sample becomes the last reading; the report carries the last
  // reading, raised to the minimum.
  if (int32_t s = 0; wal_pdev_temp_sample(p, &s)) wal_pdev_temp_reading(s);
  const int32_t t = wal_get_temperature();
  WLAN_MSG(MSG_LEGACY_LOW, "wal_pdev_temp_timer_fn: mac %u reports %d", p->pdev_id, t);
  if (r.hook) r.hook(t);
}

// Events 0x200 and 0x400 carry {old power state, new power state}.
void wal_pdev_temp_power_event(void* obj, wal_pdev_event* ev, void*) {
  auto* p = static_cast<wal_pdev*>(obj);
  if (!p || !ev) return;
  const uint32_t state = ev->data[1];
  if (ev->type == WAL_PDEV_EVT_POWER_DOWN && (state == POWER_ASLEEP || state == POWER_NONE))
    cmnos_timer_disarm(&p->temp_timer);
  else if (ev->type == WAL_PDEV_EVT_POWER_UP && state == POWER_AWAKE)
    wal_pdev_temp_timer_restart(p);
}

// ---- null-frame statistics and kickout -----------------------------------------------------

void wal_peer_wow_null_per_stats_update(wal_peer* p, uint32_t restart, uint32_t bytes, uint32_t success) {
  if (!p) return;
  if (restart) {
    p->null_win_start_ms = cmnos_get_time_ms();
    p->null_counts = 0;
    p->null_bytes = 0;
  } else if (bytes) {
    p->null_bytes += bytes;
  } else if (success) {
    if (successes(p) != WAL_NULL_COUNT_MAX) ++p->null_counts;
  } else if (failures(p) != WAL_NULL_COUNT_MAX) {
    p->null_counts += 1u << FAIL_SHIFT;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "wal_null_per: peer %u counts 0x%x bytes %u", p->peer_id, p->null_counts, p->null_bytes);
}

void wal_soc_wow_null_per_stats_reset(void) {
  wal_soc* soc = g_wal_soc;
  if (!soc) return;
  for (uint32_t m = 0; m < soc->num_macs && m < WAL_SOC_MAX_PDEVS; ++m) {
    wal_pdev* pdev = soc->pdev[m];
    for (wal_vdev* v = pdev ? pdev->vdev_head : nullptr; v; v = v->next_on_pdev)
      if (is_up_sta(v))
        for (wal_peer* p = v->peer_head; p; p = p->next) wal_peer_wow_null_per_stats_update(p, 1, 0, 0);
  }
}

void wal_vdev_null_per_kickout_check(wal_vdev* first) {
  const uint32_t now = cmnos_get_time_ms();
  for (wal_vdev* v = first; v; v = v->next_on_pdev) {
    if (v->type != WAL_VDEV_TYPE_STA) continue;
    for (wal_peer* p = v->peer_head; p; p = p->next) {
      if (!p->null_bytes) continue;
      const uint32_t elapsed = now - p->null_win_start_ms;
      const uint32_t s = successes(p), f = failures(p);
      const uint32_t per = s ? f * 100 / (f + s) : 100;
      if (elapsed < WAL_KICKOUT_MIN_MS || per < WAL_KICKOUT_MIN_PER) continue;
      if ((uint64_t)p->null_bytes * 100 / elapsed < WAL_KICKOUT_MIN_RATE) continue;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_null_per: kickout peer %u elapsed %u ms per %u", p->peer_id, elapsed, per);
      uint32_t record[3] = {WAL_PEER_DATA_EV_KICKOUT, WAL_KICKOUT_REASON_NULL_PER, KICKOUT_KIND_CHECK};
      wal_peer_deliver_kickout_event(p, record);
    }
  }
}

uint32_t wal_pdev_wow_null_per_check(wal_pdev* pdev) {
  if (!pdev) return 0;
  uint32_t delivered = 0;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (v->type != WAL_VDEV_TYPE_STA) continue;
    for (wal_peer* p = v->peer_head; p; p = p->next) {
      if (!(p->null_track & SEQ12_PENDING_MASK)) continue;
      const uint32_t stamp = p->null_track >> STAMP_SHIFT;
      const uint32_t since = ((uint32_t)wal_pdev_get_global_count(pdev) - stamp) / 1000;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_null_per: pending kickout peer %u counter %u since %u", p->peer_id,
               wal_peer_seq12(p), since);
      uint32_t record[3] = {WAL_PEER_DATA_EV_KICKOUT, WAL_KICKOUT_REASON_NULL_PER, KICKOUT_KIND_PENDING};
      wal_peer_deliver_kickout_event(p, record);
      p->null_track &= ~SEQ12_MASK;
      delivered = 1;
    }
  }
  return delivered;
}

uint32_t wal_peer_seq12(const wal_peer* p) { return (p->null_track & SEQ12_MASK) >> SEQ12_SHIFT; }

void wal_peer_advance_seq12(wal_peer* p, uint32_t reset) {
  if (!p) return;
  uint32_t n = 0;
  if (!reset) {
    n = wal_peer_seq12(p);
    n = n >= WAL_SEQ12_WRAP_FROM ? (uint32_t)WAL_SEQ12_WRAP_TO : n + 1;
  }
  p->null_track = (p->null_track & ~SEQ12_MASK) | n << SEQ12_SHIFT;
}
