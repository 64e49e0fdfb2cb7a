// Interim definitions of the receive control a channel change uses, until
// the receive path lands: the suspend answers its knob, both are counted.
#include "os/wlan_data.h"
#include "wal/datapath/rx/data_rx_api.h"
#include "wal/datapath/rx/interim_chan.h"

WLAN_DATA interim_wal_rx_chan_state interim_wal_rx_chan = {1, 0, 0, 0};

// Stands in for the receive suspend: the knob.
uint32_t rx_suspend(wal_pdev*, uint32_t requester, uint32_t) {
  ++interim_wal_rx_chan.suspends;
  interim_wal_rx_chan.last_requester = requester;
  return interim_wal_rx_chan.suspend_result;
}
// Stands in for the receive resume: counted.
void rx_resume(wal_pdev*, uint32_t, uint32_t) { ++interim_wal_rx_chan.resumes; }
