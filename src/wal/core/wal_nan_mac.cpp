// NAN MAC glue.
//
// The NAN layer names the pdev that hosts NAN; the helpers here program
// that MAC: the contention window of the discovery (10) or other (9)
// transmit queue, whose last value becomes the queue's default; the
// backoff counters of a slot's random delay; the NAN beacon and cluster
// receive filter; the discovery window's end and time left; and the
// window choice from the queue's current contention window.
#include "wal/core/wal_nan_mac.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wal_nan_mac");

namespace {
struct nan_mac_state {
  wal_pdev* pdev;
  uint32_t nan_queue;
  uint32_t cw_discovery;                  // queue 10
  uint32_t cw_other;                      // queue 9
  uint32_t backoff_bound;
  uint32_t window_period;
  uint32_t seed;
};
WLAN_DATA nan_mac_state g_nan_mac = {nullptr,          WAL_NAN_DWCM_QUEUE,       WAL_NAN_CW_DISCOVERY, WAL_NAN_CW_OTHER,
                                     WAL_NAN_DW_BACKOFF_BOUND, WAL_NAN_WINDOW_PERIOD, 0};
constexpr uint32_t kLcgAdd = 1013904223, kLcgMul = 1664525, kSlotRandMod = 31;
constexpr uint32_t kCwChoices[] = {31, 63, 127, 255, 511};

whal_mac_ctx* nan_mac() { return wal_nan_mac_get_current_pdev()->mac_ctx; }
}  // namespace

void wal_nan_mac_set_current_pdev(wal_pdev* pdev, uint32_t nan_queue) {
  g_nan_mac.pdev = pdev;
  g_nan_mac.nan_queue = nan_queue;
}

wal_pdev* wal_nan_mac_get_current_pdev(void) {
  if (!g_nan_mac.pdev) cmnos_assert("wal_nan_mac", "wal_nan_mac_get_current_pdev", __LINE__);
  return g_nan_mac.pdev;
}

void wal_nan_mac_start_window(wal_nan_mac_window* w, uint32_t period) {
  if (!w) return;
  if (period) g_nan_mac.window_period = period;
  w->count_a = w->count_b = 0;
  w->period = g_nan_mac.window_period;  // 0: the default window
  w->end_us = cmnos_get_time_us64() + w->period;
}

uint32_t wal_nan_mac_time_left(const wal_nan_mac_window* w) {
  const uint64_t now = cmnos_get_time_us64();
  return w && w->end_us > now ? (uint32_t)(w->end_us - now) : 0;
}

void wal_nan_mac_set_txq_cw(uint32_t discovery, uint32_t cw, uint32_t bound) {
  uint32_t& def = discovery ? g_nan_mac.cw_discovery : g_nan_mac.cw_other;
  const uint32_t q =
      tx_send_get_hw_queue_num(wal_nan_mac_get_current_pdev(), discovery ? WAL_NAN_TXQ_DISCOVERY : WAL_NAN_TXQ_OTHER);
  if (!cw) cw = def;
  whal_mac_ctx* mac = nan_mac();
  whal_txq props;
  whalGetTxQueueProps(mac, q, &props);
  props.aifsn = WAL_NAN_AIFSN;
  props.cw_min = props.cw_max = cw;
  whalSetTxQueueProps(mac, q, &props);
  if (bound) g_nan_mac.backoff_bound = bound;
  def = cw;
}

void wal_nan_mac_set_rx_filter(wal_vdev* v, uint32_t flags) {
  wal_pdev* pdev = wal_nan_mac_get_current_pdev();
  whal_mac_ctx* mac = pdev->mac_ctx;
  uint32_t filter = g_whal_rx_cfg_shadow[mac->mac_id & 1].rx_filter_mask;
  if (flags & 1) filter |= WAL_NAN_RX_FILTER_BEACON;
  if (flags & 2) {
    filter |= WAL_NAN_RX_FILTER_CLUSTER;
    if (v) wal_set_bss_associd(pdev, v->hw_slot, WAL_NAN_CLUSTER_ADDR, WAL_NAN_CLUSTER_AID);
    whalSetNanRxFilter(mac, WAL_NAN_CLUSTER_ADDR);
  }
  whalSetRxFilter(mac, filter);
}

uint32_t wal_nan_mac_random_slot_delay(uint32_t slot) {
  if (slot > WAL_NAN_SLOT_MAX) return WAL_NAN_SLOT_DELAY_NONE;
  g_nan_mac.seed = kLcgAdd + (g_nan_mac.seed ^ cmnos_get_time_us()) * kLcgMul;
  return g_nan_mac.seed % kSlotRandMod + slot * WAL_NAN_SLOT_US;
}

void wal_nan_mac_setup_txq(uint32_t slot) {
  if (slot == 0) {
    wal_nan_mac_set_txq_cw(0, WAL_NAN_DW_BACKOFF_BOUND, 0);
    return;
  }
  const uint32_t delay = wal_nan_mac_random_slot_delay(slot);
  if (!delay) return;
  whal_mac_ctx* mac = nan_mac();
  const uint32_t q = g_nan_mac.nan_queue;
  whalSetBackoffCounters(mac->mac_regs, delay, q);
  whal_txq props;
  whalGetTxQueueProps(mac, q, &props);
  props.cw_min = props.cw_max = WAL_NAN_SLOT_CW;
  whalSetTxQueueProps(mac, q, &props);
}

void wal_nan_mac_set_vdev_tsf_deadline(wal_vdev* v, uint32_t offset) {
  if (!v) return;
  (void)wal_nan_mac_get_current_pdev();
  v->nan_deadline = wal_vdev_get_tsf64(v) + offset;
}

void wal_nan_mac_set_dwcm_backoff(void) {
  whal_mac_ctx* mac = nan_mac();
  if (g_nan_mac.nan_queue != WAL_NAN_DWCM_QUEUE) cmnos_assert("wal_nan_mac", "wal_nan_mac_set_dwcm_backoff", g_nan_mac.nan_queue);
  const uint32_t cw = whalGetTxQueueCurCw(mac->mac_regs, WAL_NAN_DWCM_QUEUE);
  whalSetBackoffCounters(mac->mac_regs, cw < g_nan_mac.backoff_bound ? cw : g_nan_mac.backoff_bound,
                         WAL_NAN_DWCM_QUEUE);
}

uint32_t wal_nan_mac_select_cw(uint32_t use_current) {
  uint32_t choice = WAL_NAN_CW_DISCOVERY;
  if (use_current) {
    const int32_t cur = (int32_t)whalGetTxQueueCurCw(nan_mac()->mac_regs, g_nan_mac.nan_queue);
    if (cur >= 0)
      for (uint32_t c : kCwChoices)
        if (c >= (uint32_t)cur) {
          choice = c;
          break;
        }
  }
  g_nan_mac.cw_discovery = choice;
  return choice;
}

uint32_t wal_nan_mac_default_cw(uint32_t txq) {
  return txq == WAL_NAN_TXQ_DISCOVERY ? g_nan_mac.cw_discovery : g_nan_mac.cw_other;
}
uint32_t wal_nan_mac_backoff_bound(void) { return g_nan_mac.backoff_bound; }
uint32_t wal_nan_mac_window_period(void) { return g_nan_mac.window_period; }
