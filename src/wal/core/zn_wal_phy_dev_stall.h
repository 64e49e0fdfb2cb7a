// The pdev stall monitor (zn_wal_phy_dev_stall.cpp): a periodic check, while
// the MAC is awake and serves stations, for signs that its data path has
// stalled; a firing goes to the host as firmware status event 0x1d013
// (status 6) and starts a cool-down of 60 periods.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_timer.h"

struct wal_pdev;
struct wal_vdev;
struct wal_pdev_event;

enum : uint32_t {
  WAL_STALL_PERIOD_US = 1000000,
  WAL_STALL_TIMER_FLAGS = 8,
  WAL_STALL_COOLDOWN = 60,
  WAL_STALL_TX_QUEUES = 12,
  WAL_STALL_HW_QUEUES = 12,
  WAL_STALL_HW_COUNTERS = 12,
  WAL_STALL_TXQ_REC_WORDS = 10,
  WAL_STALL_FW_STATUS = 6,             // status of event 0x1d013 that carries the report
  WAL_STALL_REPORT_WORDS = 5,
  // Reasons.
  WAL_STALL_REASON_TXQ_WAIT = 2,
  WAL_STALL_REASON_TXQ_LONG_WAIT = 3,
  WAL_STALL_REASON_RX_RING = 4,
  WAL_STALL_REASON_BURST = 5,
  WAL_STALL_REASON_MAC_ERRORS = 6,
  WAL_STALL_REASON_TICKS = 7,
  WAL_STALL_REASON_ON_DEMAND = 8,
  WAL_STALL_FIRST_COUNTED = WAL_STALL_REASON_TXQ_WAIT,
  WAL_STALL_COUNTED_REASONS = 6,       // reasons 2 to 7
};

// The monitor of one pdev (from RAM arena 3, kept in pdev->stall_mon).
struct wal_pdev_stall_mon {
  wal_timer timer;
  uint32_t cooldown;
  uint32_t active_seen;
  uint32_t fired[WAL_STALL_COUNTED_REASONS];   // by reason, from 2
  // Written by the receive path.
  uint32_t rx_ring_value;
  uint32_t rx_ring_events;
  uint32_t burst_count;
  uint32_t burst_seen;
  // Written by the transmit path: per transmit queue two durations, per
  // hardware queue two counts, and each transmit queue's hardware queue.
  uint64_t txq_d1[WAL_STALL_TX_QUEUES];
  uint64_t txq_d2[WAL_STALL_TX_QUEUES];
  uint64_t hwq_c1[WAL_STALL_HW_QUEUES];
  uint64_t hwq_c2[WAL_STALL_HW_QUEUES];
  uint8_t txq_hwq[WAL_STALL_TX_QUEUES];
  uint32_t txq_rec[WAL_STALL_TXQ_REC_WORDS];   // the last transmit-queue record
  uint32_t* snapshot;                          // copy of the pdev's hw_counters
  uint32_t tick_count;
  uint32_t tick_seen;
  uint32_t enabled;
  wal_pdev* pdev;
  // The reason of the report whose cool-down runs (0 when none), and the
  // baseband watchdog events counted while the monitor exists. A watchdog
  // that fires while reason 6 (the MAC error counters) is being cooled down
  // does nothing more.
  uint32_t state;
  uint32_t bb_wdog_events;
};

// What the monitor needs of the host interface, registered by the WMI
// service: the firmware status event (0x1d013) with the five report words.
struct wal_stall_mon_host_ops {
  int (*fw_status_event)(uint32_t status, const uint32_t* record);
};
void wal_stall_mon_host_register(const wal_stall_mon_host_ops* ops);

// Makes the monitor of `pdev` once (later calls keep the first) and binds
// its timer; the monitor, or null for a null pdev.
wal_pdev_stall_mon* wal_pdev_stall_mon_create(wal_pdev* pdev);
// Arms the timer when the MAC is to be awake, sets `enabled` and registers
// the power-state handler; nothing for a pdev without a monitor.
void wal_pdev_stall_mon_enable(wal_pdev* pdev);
// The periodic check (the timer's callback, argument the pdev).
void wal_pdev_stall_mon_check(cmnos_timer* timer, void* pdev);
// Reason 8 on demand, when the monitor exists and is not cooling down.
void wal_pdev_stall_mon_report_now(wal_pdev* pdev);
// The station power-save report (type 8): while the monitor runs and is not
// cooling down, the firmware status event with {8, the up station vdevs,
// the pdev id, 0, 0}; then the cool-down of 60 periods. Else nothing.
void wal_pdev_ps_block_report(wal_pdev* pdev);
// The station vdevs to report, from `first` on: bit per vdev id of every
// started station vdev.
uint32_t wal_pdev_stall_mon_sta_bitmap(wal_vdev* first);
// The power-state handler (events 0x200 and 0x400).
void wal_pdev_stall_mon_power_event(void* pdev, wal_pdev_event* ev, void* arg);
