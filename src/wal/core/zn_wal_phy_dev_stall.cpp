// The pdev stall monitor.
//
// The host enables it per pdev (pdev parameter 52); from then on a periodic
// timer, armed only while the MAC is awake, runs the check once a period
// while the pdev has an active vdev. The checks, in order, look at the
// receive ring's event count (reason 4), a burst counter that jumps
// (reason 5), transmit queues that wait too long on a busy hardware queue
// (reasons 3 and 2), MAC error counters that rise (reason 6) and a tick
// counter that jumps (reason 7); with nothing found the transmit-pause
// stuck check runs. The first check that fires is reported to the host as
// firmware status event 0x1d013 (status 6) with the bitmap of the started
// station vdevs, the reason and up to three values, and the monitor stays
// quiet for 60 periods; the last of them takes a fresh baseline. A firing
// with no station vdev to name sends nothing and starts no cool-down.
//
// The counters are written by the receive and transmit paths on other
// threads without locking; every difference is taken unsigned.
#include "wal/core/zn_wal_phy_dev_stall.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_connection_pause.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_stall");

WLAN_BSS const wal_stall_mon_host_ops* g_wal_stall_mon_host_ops;

void wal_stall_mon_host_register(const wal_stall_mon_host_ops* ops) { g_wal_stall_mon_host_ops = ops; }

namespace {
enum : uint32_t {
  POWER_ASLEEP = 1, POWER_AWAKE = 2, POWER_NONE = 3,
  MASK_POWER_STATE = WAL_PDEV_EVT_POWER_DOWN | WAL_PDEV_EVT_POWER_UP,
  RX_RING_EVENT_PERIOD = 5,
  BURST_JUMP = 512,
  TICK_JUMP = 14,
  TXQ_LONG_WAIT = 10000000, HWQ_LONG_BUSY = 256,
  TXQ_WAIT = 5000000, HWQ_BUSY = 50,
  HW_COUNTER_RISE = 25,
  HW_COUNTER_SNAPSHOT_WORD = 1,
  SUB_CODE_MAJOR = 2, SUB_CODE_MINOR = 1, SUB_CODE_OTHER = 3,
  TXQ_REC_WORD_LONG = 6,   // the word reason 3 logs
  LOG_MODULE = 18,
  LOG_ID_CHECK = 0x3480,
  LOG_ID_FIRE = 0x3481,
  LOG_ID_TXQ_REC = 0x3482,
};
// Counters of the sub-codes of reason 6.
constexpr uint8_t kMajorCounters[] = {0, 3, 6};
constexpr uint8_t kMinorCounters[] = {1, 2, 4, 7, 8};
constexpr uint8_t kOtherCounters[] = {5, 9, 10};

// Nothing registered: the report is dropped (logged), as with no event buffer.
inline int fw_status_event(uint32_t status, const uint32_t* record) {
  const wal_stall_mon_host_ops* o = g_wal_stall_mon_host_ops;
  if (o && o->fw_status_event) return o->fw_status_event(status, record);
  WLAN_MSG(MSG_LEGACY_ERROR, "stall monitor: no host interface, reason %u dropped", record[1]);
  return -1;
}

wal_pdev_stall_mon* mon_of(wal_pdev* pdev) {
  return pdev ? static_cast<wal_pdev_stall_mon*>(pdev->stall_mon) : nullptr;
}

void baseline(wal_pdev* pdev, wal_pdev_stall_mon* m) {
  if (pdev->hw_counters) memcpy(m->snapshot, pdev->hw_counters, WAL_STALL_HW_COUNTERS * sizeof(uint32_t));
  m->burst_seen = m->burst_count;
  m->tick_seen = m->tick_count;
}

bool any_rose(const uint32_t* now, const uint32_t* was, const uint8_t* idx, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (now[idx[i]] - was[idx[i]] >= HW_COUNTER_RISE) return true;
  return false;
}

// Reason 6: the sub-code of the MAC error counters' rise (0: none); the
// snapshot is refreshed either way.
uint32_t hw_counter_sub_code(wal_pdev* pdev, wal_pdev_stall_mon* m) {
  if (!pdev->hw_counters) return 0;
  const uint32_t* now = pdev->hw_counters;
  uint32_t code = 0;
  if (any_rose(now, m->snapshot, kMajorCounters, sizeof kMajorCounters))
    code = SUB_CODE_MAJOR;
  else if (any_rose(now, m->snapshot, kMinorCounters, sizeof kMinorCounters))
    code = SUB_CODE_MINOR;
  else if (any_rose(now, m->snapshot, kOtherCounters, sizeof kOtherCounters))
    code = SUB_CODE_OTHER;
  memcpy(m->snapshot, now, WAL_STALL_HW_COUNTERS * sizeof(uint32_t));
  return code;
}

// Sends the report; false when there was no station vdev to name.
bool fire(wal_pdev* pdev, wal_pdev_stall_mon* m, uint32_t reason, uint32_t v0, uint32_t v1, uint32_t v2) {
  const uint32_t bitmap = wal_pdev_stall_mon_sta_bitmap(pdev->vdev_head);
  if (!bitmap) {
    WLAN_MSG(MSG_LEGACY_MED, "stall monitor: pdev %u reason %u, no station vdev to report", pdev->pdev_id, reason);
    return false;
  }
  const uint32_t record[WAL_STALL_REPORT_WORDS] = {bitmap, reason, v0, v1, v2};
  fw_status_event(WAL_STALL_FW_STATUS, record);
  if (reason >= WAL_STALL_FIRST_COUNTED && reason < WAL_STALL_FIRST_COUNTED + WAL_STALL_COUNTED_REASONS)
    ++m->fired[reason - WAL_STALL_FIRST_COUNTED];
  m->cooldown = WAL_STALL_COOLDOWN;
  m->state = reason;
  WLAN_MSG(MSG_LEGACY_HIGH, "stall monitor: pdev %u reason %u reported, vdevs 0x%x", pdev->pdev_id, reason, bitmap);
  wlan_log_write(LOG_ID_FIRE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), pdev->pdev_id, reason, bitmap);
  return true;
}
}  // namespace

wal_pdev_stall_mon* wal_pdev_stall_mon_create(wal_pdev* pdev) {
  if (!pdev) return nullptr;
  if (wal_pdev_stall_mon* m = mon_of(pdev)) return m;
  auto* m = static_cast<wal_pdev_stall_mon*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_pdev_stall_mon)));
  memset(m, 0, sizeof *m);
  m->snapshot = static_cast<uint32_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WAL_STALL_HW_COUNTERS * 4));
  memset(m->snapshot, 0, WAL_STALL_HW_COUNTERS * 4);
  for (uint32_t q = 0; q < WAL_STALL_TX_QUEUES; ++q) m->txq_hwq[q] = (uint8_t)q;
  m->pdev = pdev;
  wal_timer_init(&m->timer, wal_pdev_stall_mon_check, pdev);
  m->timer.flags = WAL_STALL_TIMER_FLAGS;
  pdev->stall_mon = m;
  return m;
}

void wal_pdev_stall_mon_enable(wal_pdev* pdev) {
  wal_pdev_stall_mon* m = mon_of(pdev);
  if (!m) return;
  if (pdev->power_state_req == POWER_AWAKE) wal_timer_start(&m->timer, WAL_STALL_PERIOD_US, 1);
  if (!m->enabled) wal_pdev_register_event_handler(pdev, wal_pdev_stall_mon_power_event, nullptr, MASK_POWER_STATE);
  m->enabled = 1;
}

// Events 0x200 and 0x400 carry {old power state, new power state}.
void wal_pdev_stall_mon_power_event(void* obj, wal_pdev_event* ev, void*) {
  auto* pdev = static_cast<wal_pdev*>(obj);
  wal_pdev_stall_mon* m = mon_of(pdev);
  if (!m || !ev || !m->enabled) return;
  const uint32_t state = ev->data[1];
  if (ev->type == WAL_PDEV_EVT_POWER_DOWN && (state == POWER_ASLEEP || state == POWER_NONE)) {
    cmnos_timer_disarm(&m->timer.timer);
  } else if (ev->type == WAL_PDEV_EVT_POWER_UP && state == POWER_AWAKE) {
    if (pdev->hw_counters) m->snapshot[HW_COUNTER_SNAPSHOT_WORD] = pdev->hw_counters[HW_COUNTER_SNAPSHOT_WORD];
    cmnos_timer_disarm(&m->timer.timer);
    wal_timer_start(&m->timer, WAL_STALL_PERIOD_US, 1);
  }
}

uint32_t wal_pdev_stall_mon_sta_bitmap(wal_vdev* first) {
  uint32_t bitmap = 0;
  for (wal_vdev* v = first; v; v = v->next_on_pdev) {
    if (v->type != WAL_VDEV_TYPE_STA || !(v->flags & WAL_VDEV_F_STARTED) || v->vdev_id >= 32) continue;
    WLAN_MSG(MSG_LEGACY_MED, "stall monitor: station vdev %u, beacon RSSI %u", v->vdev_id,
             wal_pdev_get_avg_beacon_rssi(v));
    bitmap |= 1u << v->vdev_id;
  }
  return bitmap;
}

void wal_pdev_stall_mon_check(cmnos_timer*, void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_pdev_stall_mon* m = mon_of(pdev);
  if (!m) return;
  // Log the monitor's state.
  WLAN_MSG(MSG_LEGACY_LOW, "stall monitor: pdev %u cooldown %u active %u", pdev->pdev_id, m->cooldown,
           pdev->active_vdev_count);
  // Counting down the cooldown; at its end a new baseline.
  if (m->cooldown) {
    if (--m->cooldown == 0) {
      m->state = 0;
      baseline(pdev, m);
    }
    return;
  }
  // No active vdev: nothing to watch.
  if (!pdev->active_vdev_count) {
    m->active_seen = 0;
    return;
  }
  // The first active check takes the baseline.
  if (!m->active_seen) baseline(pdev, m);
  m->active_seen = pdev->active_vdev_count;
  // Receive-ring events.
  const uint32_t dump = wal_rx_ring_dump_indices(pdev);
  if (m->rx_ring_events && m->rx_ring_events % RX_RING_EVENT_PERIOD == 0) {
    fire(pdev, m, WAL_STALL_REASON_RX_RING, dump, m->rx_ring_value, 0);
    return;
  }
  // A jump of the burst count.
  const uint32_t burst = m->burst_count, burst_jump = burst - m->burst_seen;
  m->burst_seen = burst;
  if (burst_jump > BURST_JUMP) {
    fire(pdev, m, WAL_STALL_REASON_BURST, pdev->pdev_id, 0, 0);
    return;
  }
  // A transmit queue waiting long on a busy hardware queue.
  for (uint32_t q = 0; q < WAL_STALL_TX_QUEUES; ++q) {
    const uint32_t h = m->txq_hwq[q];
    if (h >= WAL_STALL_HW_QUEUES) continue;
    if (m->txq_d2[q] >= TXQ_LONG_WAIT && m->hwq_c2[h] >= HWQ_LONG_BUSY) {
      WLAN_MSG(MSG_LEGACY_ERROR, "stall monitor: queue %u long wait, record word %u", q,
               m->txq_rec[TXQ_REC_WORD_LONG]);
      fire(pdev, m, WAL_STALL_REASON_TXQ_LONG_WAIT, pdev->pdev_id, h, 0);
      return;
    }
    if (m->txq_d1[q] >= TXQ_WAIT && m->hwq_c1[h] >= HWQ_BUSY) {
      const uint32_t* w = m->txq_rec;
      wlan_log_write(LOG_ID_TXQ_REC, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 9), w[0], w[1], w[2], w[3], w[4],
                     w[5], w[6], w[7], w[8]);
      WLAN_MSG(MSG_LEGACY_ERROR, "stall monitor: queue %u wait, record word 9 %u", q, m->txq_rec[9]);
      fire(pdev, m, WAL_STALL_REASON_TXQ_WAIT, pdev->pdev_id, h, 0);
      return;
    }
  }
  // MAC error counters.
  if (const uint32_t code = hw_counter_sub_code(pdev, m)) {
    fire(pdev, m, WAL_STALL_REASON_MAC_ERRORS, code, 0, 0);
    return;
  }
  // A jump of the tick count.
  const uint32_t ticks = m->tick_count, tick_jump = ticks - m->tick_seen;
  m->tick_seen = ticks;
  if (tick_jump > TICK_JUMP) {
    fire(pdev, m, WAL_STALL_REASON_TICKS, pdev->pdev_id, 0, 0);
    return;
  }
  // A transmit pause stuck.
  wal_tx_pause_stuck_check(pdev);
}

void wal_pdev_ps_block_report(wal_pdev* pdev) {
  constexpr uint32_t kPsBlockReport = 8;
  wal_pdev_stall_mon* m = mon_of(pdev);
  if (!m || !m->enabled || m->cooldown) {
    WLAN_MSG(MSG_LEGACY_MED, "pdev power-save report held (monitor %u, cooldown %u)", m ? m->enabled : 0,
             m ? m->cooldown : 0);
    return;
  }
  const uint32_t record[WAL_STALL_REPORT_WORDS] = {kPsBlockReport, wal_pdev_stall_mon_sta_bitmap(pdev->vdev_head),
                                                   pdev->pdev_id, 0, 0};
  fw_status_event(WAL_STALL_FW_STATUS, record);
  m->cooldown = WAL_STALL_COOLDOWN;
  WLAN_MSG(MSG_LEGACY_HIGH, "pdev %u power-save report, vdevs 0x%x", pdev->pdev_id, record[1]);
}

void wal_pdev_stall_mon_report_now(wal_pdev* pdev) {
  wal_pdev_stall_mon* m = mon_of(pdev);
  if (!m || m->cooldown) return;
  fire(pdev, m, WAL_STALL_REASON_ON_DEMAND, pdev->pdev_id, 0, 0);
}
