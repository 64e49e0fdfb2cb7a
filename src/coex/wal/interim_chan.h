// Records of the interim coexistence calls of the channel change (interim_chan.cpp).
#pragma once
#include <stdint.h>

struct interim_wal_coex_chan_state {
  uint32_t notifies[2];           // wal_coex_mac_state_notify by value (0 after, 1 before)
  uint32_t tx_alt_updates, last_tx_alt;
  uint32_t mws_events, last_mws_event;
  uint32_t timer_arms;
};
extern interim_wal_coex_chan_state interim_wal_coex_chan;
