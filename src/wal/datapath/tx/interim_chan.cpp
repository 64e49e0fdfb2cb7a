// Interim definitions of the transmit control a channel change uses, until
// the transmit path lands: each answers its knob and counts its calls.
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim_chan.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_DATA interim_wal_tx_chan_state interim_wal_tx_chan = {1, 1, 0, 0, 0, 0, 0};

// Stands in for the transmit abort of the pdev's transmit thread: the knob.
uint32_t tx_send_abort_tx(wal_pdev*, uint8_t reason) {
  ++interim_wal_tx_chan.aborts;
  interim_wal_tx_chan.last_abort_reason = reason;
  return interim_wal_tx_chan.abort_result;
}
// Stands in for the transmit resume: the knob.
uint32_t tx_send_resume_tx(wal_pdev*, uint32_t, uint8_t) {
  ++interim_wal_tx_chan.resumes;
  return interim_wal_tx_chan.resume_result;
}
// Stands in for the burst TXOP setting: the value is kept.
void tx_send_adj_burst_txop(wal_pdev*, uint32_t burst) {
  ++interim_wal_tx_chan.burst_txops;
  interim_wal_tx_chan.last_burst = burst;
}
// Stands in for the queue records of the transmit context: none yet.
void tx_send_get_queue_status_words(const wal_pdev*, uint32_t out[4]) {
  for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
}
