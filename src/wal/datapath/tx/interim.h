// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

// ---- transmit settings of the pdev parameters -----------------------------------------------
// What the transmit-path interims of the pdev parameters recorded
// (interim.cpp): per pdev (the first two pdevs that set one), and
// the shared value.
struct wal_pdev;
struct interim_wal_tx_pdev_values {
  const wal_pdev* pdev;
  uint32_t sched_cfg_word;
};
struct interim_wal_tx_pdevsvc_state {
  interim_wal_tx_pdev_values per_pdev[2];
  uint32_t shared_cfg;
};
extern interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;
// The values kept for `pdev` (a zero record when it set none).
interim_wal_tx_pdev_values interim_wal_tx_pdevsvc_of(const wal_pdev* pdev);

// ---- transmit send --------------------------------------------------------------------------
// Counters of the interim transmit-send definitions (interim.cpp);
// they go with the definitions when the data path lands.
struct wal_peer_tid;

struct interim_wal_tx_send_counts {
  uint32_t hwsch_intrs;
};
extern interim_wal_tx_send_counts interim_wal_tx_send;


