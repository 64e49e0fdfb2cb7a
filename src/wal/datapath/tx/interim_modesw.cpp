// Interim definitions of the transmit completion processing, the
// scheduler's wake-up post and its pause check, until the transmit path
// lands.
#include "wal/datapath/tx/interim_modesw.h"

#include "os/wlan_data.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_BSS interim_wal_tx_mig_state interim_wal_tx_mig;

// Stands in for the completion status ring: nothing pending, the run counted.
void tx_send_process_compl_status_hdlr(wal_pdev*) { ++interim_wal_tx_mig.compl_runs; }
// Stands in for the scheduler's wake-up: the TID and reason recorded.
void tx_sched_post_sched_msg(wal_peer_tid* tid, uint32_t reason) {
  interim_wal_tx_mig_state& s = interim_wal_tx_mig;
  if (s.sched_posts < INTERIM_WAL_TX_SCHED_POSTS) {
    s.sched_tid[s.sched_posts] = tid;
    s.sched_reason[s.sched_posts] = reason;
  }
  ++s.sched_posts;
}
// Stands in for the scheduler's pause check: the interim TID flushes
// complete at once, so nothing runs unless the knob says so.
uint32_t tx_sched_peers_all_paused(wal_peer*) { return interim_wal_tx_mig.tids_running ? 0 : 1; }
