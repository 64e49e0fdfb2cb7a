// Average beacon miss (wal_avg_bmiss.h).
#include "wlan/power/wal/wal_avg_bmiss.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "wlan/power/wal/wal_pm_req.h"

namespace {

// Reads and programs a MAC's beacon statistics and switches its miss detection between two
// interrupts. In low mode the beacon-miss interrupt saves the history, reports both counts to a
// station vdev and enters high mode. There the TBTT-threshold interrupt repeats the reading until
// the miss rate falls below the limit, then goes back. Register work is bracketed by a power hold
// and its release, on the early returns too. Mode, limit shift and last history are kept per MAC.
WLAN_BSS wal_avg_bmiss_ctx g_ctx[2];
WLAN_BSS uint32_t g_ctx_ready[2];

constexpr uint32_t kStatsParams = 0x123E4;
constexpr wlan_field32 kStatsParamA = {24, 8};
constexpr wlan_field32 kStatsParamB = {8, 8};
constexpr uint32_t kStatsHistory = 0x123EC;

struct stats {
  uint32_t count, missed;
  uint32_t hist[WAL_AVG_BMISS_HIST_WORDS];
};

// `__LINE__` is this helper's own line for all callers, so only `who` tells the requests apart.
// Each hold needs a release on every way out of the caller.
void hold(wal_pdev* pdev, uint32_t op, const char* who) {
  wal_pm_request(pdev, op, WAL_PM_ARB_REQ_ID_WAL_CLIENT, who, __LINE__, 1);
}

// The statistics of the MAC, logged; false (the error code logged) when the read fails.
bool read_stats(wal_pdev* pdev, stats* out, uint32_t index) {
  whal_bcn_stats st{};
  const uint32_t rc = whal_wmac_get_bcn_stats(pdev->mac_ctx, &st);
  if (rc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "avg_bmiss: mac %u beacon statistics read failed: %u", pdev->pdev_id, rc);
    return false;
  }
  out->count = st.byte_hi;
  out->missed = st.byte_mid;
  memcpy(out->hist, st.counters, sizeof(out->hist));
  WLAN_MSG(MSG_LEGACY_MED, "avg_bmiss: mac %u bcn_cnt %u bmiss_cnt %u index %u", pdev->pdev_id, out->count,
           out->missed, index);
  return true;
}

void log_hist(const char* who, const stats& s) {
  WLAN_LOG("%s bcn_cnt:%d, bmiss_cnt:%d\n", who, s.count, s.missed);
  for (uint32_t w : s.hist) WLAN_MSG(MSG_LEGACY_MED, "b:0x%08x\n", w);
}

// Event 0x200000 with both counts to the first up station vdev on hardware BSS slot 0.
void deliver(wal_pdev* pdev, const char* who, const stats& s) {
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    // Only the first matching vdev gets the event. Finding none is just logged, and the handlers
    // go on with their mode handling.
    if (v->type != WAL_VDEV_TYPE_STA || !(v->flags & WAL_VDEV_F_UP) || v->hw_slot != 0) continue;
    wal_pdev_event ev{};
    ev.data[3] = s.count;
    ev.data[4] = s.missed;
    zn_wal_vdev_deliver_event(v, &ev, WAL_AVG_BMISS_VDEV_EVENT);
    return;
  }
  WLAN_LOG("%s can't find vdev\n", who);
}

}  // namespace

wal_avg_bmiss_ctx* wal_avg_bmiss_ctx_of(wal_pdev* pdev) {
  if (!pdev || pdev->pdev_id > 1) return nullptr;
  const uint32_t i = pdev->pdev_id;
  // The context is set up on first use, so no init call has to come before the interrupts or the
  // offload.
  if (!g_ctx_ready[i]) {
    g_ctx[i] = {};
    g_ctx[i].shift = WAL_AVG_BMISS_DEFAULT_SHIFT;
    g_ctx_ready[i] = 1;
  }
  return &g_ctx[i];
}

void _wal_avg_bmiss_get_bcn_stats(wal_pdev* pdev, uint32_t* count, uint32_t hist[8], uint32_t index) {
  if (!pdev || !count) return;
  hold(pdev, WAL_PM_REQ_HOLD, "_wal_avg_bmiss_get_bcn_stats");
  stats s{};
  if (read_stats(pdev, &s, index)) {
    *count = s.count;
    for (uint32_t w : s.hist) WLAN_MSG(MSG_LEGACY_LOW, "avg_bmiss: history 0x%08x", w);
    if (hist) memcpy(hist, s.hist, sizeof(s.hist));
  }
  hold(pdev, WAL_PM_REQ_RELEASE, "_wal_avg_bmiss_get_bcn_stats");
}

void _wal_avg_bmiss_set_bcn_stats(wal_pdev* pdev, uint8_t a, uint8_t b, const uint32_t hist[8]) {
  if (!pdev || !hist) return;
  hold(pdev, WAL_PM_REQ_HOLD, "_wal_avg_bmiss_set_bcn_stats");
  // The values read here are not used: the call only tells whether the MAC has beacon statistics
  // before its registers are written.
  whal_bcn_stats probe{};
  if (whal_wmac_get_bcn_stats(pdev->mac_ctx, &probe) != 0) {
    hold(pdev, WAL_PM_REQ_RELEASE, "_wal_avg_bmiss_set_bcn_stats");
    WLAN_MSG(MSG_LEGACY_ERROR, "avg_bmiss: mac %u has no beacon statistics: error %u", pdev->pdev_id,
             WAL_AVG_BMISS_NOT_SUPPORTED);
    return;
  }
  const uint32_t regs = pdev->mac_ctx->mac_regs;
  // Both bytes share one register, so each is a read-modify-write, and the second read must follow
  // the first write to keep `a`.
  whal_wr(regs + kStatsParams, kStatsParamA.put(whal_rd(regs + kStatsParams), a));
  whal_wr(regs + kStatsParams, kStatsParamB.put(whal_rd(regs + kStatsParams), b));
  for (uint32_t i = 0; i < WAL_AVG_BMISS_HIST_WORDS; ++i) whal_wr(regs + kStatsHistory + 4 * i, hist[i]);
  hold(pdev, WAL_PM_REQ_RELEASE, "_wal_avg_bmiss_set_bcn_stats");
}

uint32_t wal_avg_bmiss_consecutive_misses(wal_pdev* pdev) {
  wal_avg_bmiss_ctx* c = wal_avg_bmiss_ctx_of(pdev);
  if (!c) return 0;
  uint32_t n = 0;
  uint32_t hist[WAL_AVG_BMISS_HIST_WORDS];
  bool read = false;
  hold(pdev, WAL_PM_REQ_HOLD, "wal_avg_bmiss_consecutive_misses");
  stats s{};
  if (read_stats(pdev, &s, 0)) {
    n = s.count;
    memcpy(hist, s.hist, sizeof(hist));
    read = true;
  }
  hold(pdev, WAL_PM_REQ_RELEASE, "wal_avg_bmiss_consecutive_misses");
  if (!read) return 0;
  uint32_t word = hist[0];
  // Fewer than 32 beacons fill only the low n bits, so the history saved by the interrupt handlers
  // is shifted in above them. With n = 4, a new word of 0xF and a saved word of 0x1, the result is
  // 0x1F, a run of 5. A count of 0 uses the saved word alone.
  if (n < 32) {
    const uint32_t low = n ? hist[0] & ((1u << n) - 1u) : 0;
    word = low | (n ? c->hist[0] << n : c->hist[0]);
  }
  uint32_t run = 0;
  while (run < 32 && (word >> run) & 1u) ++run;
  return run;
}

uint32_t _wal_avg_bmiss_int_handler(wal_pdev* pdev) {
  static const char kWho[] = "_wal_avg_bmiss_int_handler";
  wal_avg_bmiss_ctx* c = wal_avg_bmiss_ctx_of(pdev);
  // In high mode the switch has already been made, so a late beacon-miss interrupt is ignored.
  if (!c || c->mode == WAL_AVG_BMISS_HIGH) return 0;
  hold(pdev, WAL_PM_REQ_HOLD, kWho);
  stats s{};
  if (!read_stats(pdev, &s, 0)) {
    hold(pdev, WAL_PM_REQ_RELEASE, kWho);
    return 0;
  }
  log_hist(kWho, s);
  // Saved for wal_avg_bmiss_consecutive_misses, which joins it to a newer, shorter history.
  memcpy(c->hist, s.hist, sizeof(c->hist));
  deliver(pdev, kWho, s);
  c->mode = WAL_AVG_BMISS_HIGH;
  whalDisableInterrupts(pdev->mac_ctx, WAL_AVG_BMISS_INTR);
  whalEnableInterrupts(pdev->mac_ctx, WAL_AVG_BMISS_TBTT_INTR);
  WLAN_LOG("%s enter high bmiss mode", kWho);
  hold(pdev, WAL_PM_REQ_RELEASE, kWho);
  return 0;
}

// Runs only in high mode. A failed read leaves the mode and the interrupts as they are, so the
// next TBTT-threshold interrupt tries again.
uint32_t _wal_tbtt_thres_int_handler(wal_pdev* pdev) {
  static const char kWho[] = "_wal_tbtt_thres_int_handler";
  wal_avg_bmiss_ctx* c = wal_avg_bmiss_ctx_of(pdev);
  if (!c || c->mode != WAL_AVG_BMISS_HIGH) return 0;
  hold(pdev, WAL_PM_REQ_HOLD, kWho);
  stats s{};
  if (read_stats(pdev, &s, 0)) {
    log_hist(kWho, s);
    memcpy(c->hist, s.hist, sizeof(c->hist));
    deliver(pdev, kWho, s);
    // A beacon count of 0 gives no miss rate: the MAC stays in high mode.
    if (s.count) {
      // The rate is a whole percentage, rounded down: 3 missed of 20 gives 15.
      const int32_t rate = (int32_t)(uint8_t)(s.missed * 100u / s.count);
      // A shift of 2 gives a limit of 25, the default 4 gives 100, and 5 gives 200. The rate must
      // be strictly below the limit: at the default, 100 percent missed stays in high mode and 99
      // leaves it.
      const int32_t limit = c->shift <= 4 ? 100 >> (4 - c->shift) : (int32_t)(100u << ((c->shift - 4) & 31));
      if (limit > rate) {
        c->mode = WAL_AVG_BMISS_LOW;
        whalDisableInterrupts(pdev->mac_ctx, WAL_AVG_BMISS_TBTT_INTR);
        whalEnableInterrupts(pdev->mac_ctx, WAL_AVG_BMISS_INTR);
        WLAN_LOG("%s enter low bmiss mode", kWho);
      }
    }
  }
  hold(pdev, WAL_PM_REQ_RELEASE, kWho);
  return 0;
}
