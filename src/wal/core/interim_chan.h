// Records of the interim spectral sync and packet-info records
// (interim_chan.cpp); they go with the definitions when their owners land.
#pragma once
#include <stdint.h>

struct interim_wal_chan_state {
  uint32_t spectral_syncs;
  uint32_t pkt_records, last_pkt_tag, last_pkt_len;
  uint8_t last_pkt[64];
};
extern interim_wal_chan_state interim_wal_chan;
