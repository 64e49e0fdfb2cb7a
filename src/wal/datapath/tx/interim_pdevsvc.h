// What the transmit-path interims of the pdev parameters recorded
// (interim_pdevsvc.cpp): per pdev (the first two pdevs that set one), and
// the shared value.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct interim_wal_tx_pdev_values {
  const wal_pdev* pdev;
  uint32_t burst_txop_mode;
  uint32_t sched_hold_mode;
  uint32_t sched_cfg_word;
};
struct interim_wal_tx_pdevsvc_state {
  interim_wal_tx_pdev_values per_pdev[2];
  uint32_t shared_cfg;
};
extern interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;
// The values kept for `pdev` (a zero record when it set none).
interim_wal_tx_pdev_values interim_wal_tx_pdevsvc_of(const wal_pdev* pdev);
