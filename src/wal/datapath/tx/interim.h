// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

// ---- transmit settings of the pdev parameters -----------------------------------------------
// The shared transmit-path value the interim setter of pdev parameter 61 recorded.
struct interim_wal_tx_pdevsvc_state {
  uint32_t shared_cfg;
};
extern interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;

// ---- transmit send --------------------------------------------------------------------------
// Counters of the interim transmit-send definitions (interim.cpp);
// they go with the definitions when their owner is built.
struct wal_peer_tid;

struct interim_wal_tx_send_counts {
  uint32_t hwsch_intrs;
};
extern interim_wal_tx_send_counts interim_wal_tx_send;


