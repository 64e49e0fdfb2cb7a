// Knobs and counters of the interim receive control of this folder
// (interim_chan.cpp); they go with the definitions when the receive path lands.
#pragma once
#include <stdint.h>

struct interim_wal_rx_chan_state {
  uint32_t suspend_result;    // what rx_suspend answers (1 unless a test sets another)
  uint32_t suspends, resumes;
  uint32_t last_requester;
};
extern interim_wal_rx_chan_state interim_wal_rx_chan;
