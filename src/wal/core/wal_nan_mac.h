// The NAN MAC glue: the neighbour-awareness subsystem's access to the MAC
// of the pdev that hosts NAN: its two transmit queues (10 discovery, 9
// the other), contention windows and backoff counters, the NAN receive
// filter, and the discovery-window timing.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_NAN_TXQ_DISCOVERY = 10,
  WAL_NAN_TXQ_OTHER = 9,
  WAL_NAN_CW_DISCOVERY = 511,
  WAL_NAN_CW_OTHER = 31,
  WAL_NAN_DW_BACKOFF_BOUND = 15,
  WAL_NAN_WINDOW_PERIOD = 16000,
  WAL_NAN_DWCM_QUEUE = 4,
  WAL_NAN_SLOT_MAX = 24,
  WAL_NAN_SLOT_DELAY_NONE = 1023,
  WAL_NAN_SLOT_US = 40,
  WAL_NAN_AIFSN = 2,
  WAL_NAN_SLOT_CW = 2,
  WAL_NAN_CLUSTER_AID = 20033,
  WAL_NAN_RX_FILTER_BEACON = 0x10,
  WAL_NAN_RX_FILTER_CLUSTER = 0x2000,
};
// The NAN cluster address the receive filter and the tracking slot take.
constexpr uint8_t WAL_NAN_CLUSTER_ADDR[6] = {0x50, 0x6f, 0x9a, 0x01, 0x00, 0x00};

// A discovery window: two counters, its period and its end (µs).
struct wal_nan_mac_window {
  uint32_t count_a, count_b;
  uint32_t period;
  uint64_t end_us;
};

// The NAN layer names the pdev that hosts NAN and its configured queue.
void wal_nan_mac_set_current_pdev(wal_pdev* pdev, uint32_t nan_queue);
// The NAN pdev; none is a fatal assert.
wal_pdev* wal_nan_mac_get_current_pdev(void);
void wal_nan_mac_start_window(wal_nan_mac_window* w, uint32_t period);
uint32_t wal_nan_mac_time_left(const wal_nan_mac_window* w);
void wal_nan_mac_set_txq_cw(uint32_t discovery, uint32_t cw, uint32_t bound);
void wal_nan_mac_set_rx_filter(wal_vdev* vdev, uint32_t flags);
uint32_t wal_nan_mac_random_slot_delay(uint32_t slot);
void wal_nan_mac_setup_txq(uint32_t slot);
void wal_nan_mac_set_vdev_tsf_deadline(wal_vdev* vdev, uint32_t offset);
void wal_nan_mac_set_dwcm_backoff(void);
uint32_t wal_nan_mac_select_cw(uint32_t use_current);
// The queue defaults (10 and 9), the backoff bound and the window period.
uint32_t wal_nan_mac_default_cw(uint32_t txq);
uint32_t wal_nan_mac_backoff_bound(void);
uint32_t wal_nan_mac_window_period(void);
