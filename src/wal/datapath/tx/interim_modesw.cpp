// Interim definitions of the transmit completion processing and the
// scheduler's pause check, until the transmit path lands.
#include "wal/datapath/tx/interim_modesw.h"

#include "os/wlan_data.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_BSS interim_wal_tx_mig_state interim_wal_tx_mig;

// Stands in for the completion status ring: nothing pending, the run counted.
void tx_send_process_compl_status_hdlr(wal_pdev*) { ++interim_wal_tx_mig.compl_runs; }
// Stands in for the scheduler's pause check: the interim TID flushes
// complete at once, so nothing runs unless the knob says so.
uint32_t tx_sched_peers_all_paused(wal_peer*) { return interim_wal_tx_mig.tids_running ? 0 : 1; }
