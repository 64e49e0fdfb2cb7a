// Interim definitions of the receive PCU switch and the receive ring
// processing, until the receive path lands.
#include "wal/datapath/rx/interim_modesw.h"

#include "os/wlan_data.h"
#include "wal/datapath/rx/data_rx_api.h"

WLAN_BSS interim_wal_rx_mig_state interim_wal_rx_mig;

// Stands in for the receive PCU: counted; a stop fails while the knob says so.
uint32_t wal_rx_pcu_enable(wal_pdev*, uint32_t stop) {
  if (!stop) {
    ++interim_wal_rx_mig.pcu_starts;
    return 1;
  }
  ++interim_wal_rx_mig.pcu_stops;
  return interim_wal_rx_mig.pcu_stop_fails ? 0 : 1;
}
// Stands in for the receive ring: one of the knob's entries per call.
uint32_t wal_rx_process_ring(wal_pdev*) {
  ++interim_wal_rx_mig.ring_runs;
  if (interim_wal_rx_mig.ring_entries) --interim_wal_rx_mig.ring_entries;
  return interim_wal_rx_mig.ring_entries;
}
