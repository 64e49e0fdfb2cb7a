// Interim definitions of the block-ack agreements data receive calls, until
// the block-ack module lands.
#include "wal/datapath/datarx/interim.h"

#include "os/wlan_data.h"
#include "wal/datapath/datarx/blockack.h"

WLAN_BSS interim_data_rx_ba_state interim_data_rx_ba;

// Stands in for the recipient agreement's teardown: counts the request.
void wal_ba_rx_teardown(wal_peer*, uint32_t tid) {
  ++interim_data_rx_ba.rx_teardowns;
  interim_data_rx_ba.last_tid = tid;
}
