// Counters of the interim transmit-send definitions (interim_wal_tx.cpp);
// they go with the definitions when the data path lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/wal_tx_api.h"

struct wal_peer_tid;

struct interim_wal_tx_send_counts {
  uint32_t txq_setups, completion_dsrs, hwsch_intrs, sched_msgs, halphy_ppdus, tid_flushes;
  int32_t txbf_peers;   // peers with a beamforming state
  // Scheduler wake-ups posted (tx_sched_post_sched_msg): the count, the
  // last TID context and reason.
  uint32_t sched_posts;
  wal_peer_tid* last_sched_tid;
  uint32_t last_sched_reason;
  // Vdev flush requests (thread message 30) and the last one.
  uint32_t vdev_flushes;
  wal_tx_flush_req last_vdev_flush;

};
extern interim_wal_tx_send_counts interim_wal_tx_send;
