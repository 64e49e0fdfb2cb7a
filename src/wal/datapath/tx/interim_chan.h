// Knobs and records of the interim transmit control and local-frame queue
// of this folder (interim_chan.cpp); they go with the definitions when the
// transmit path lands.
#pragma once
#include <stdint.h>

struct interim_wal_tx_chan_state {
  uint32_t abort_result;      // what tx_send_abort_tx answers (1 unless a test sets 0)
  uint32_t resume_result;     // what tx_send_resume_tx answers (1 unless a test sets 0)
  uint32_t aborts, resumes, burst_txops;
  uint32_t last_abort_reason, last_burst;
};
extern interim_wal_tx_chan_state interim_wal_tx_chan;
