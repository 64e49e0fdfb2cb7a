// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when rate control lands.
#pragma once
#include <stdint.h>

// ---- rate query of a transmit sequence -----------------------------------------------------
// What the interim rate query gives every user (one 20 MHz series of one
// stream at rate index `rix`, with the flags and bandwidth class set here),
// whether a steering matrix is found, and the calls seen.
struct interim_wal_rc_query_state {
  uint8_t rix;              // rate index of the series (4: a legacy rate by default)
  uint8_t nss;              // streams of the series (0: one)
  uint8_t bw_class;
  uint32_t flags;           // TX_RATE_F_* of the rate record
  uint32_t queries, bw_queries;
  uint32_t last_stream_budget;
};
extern interim_wal_rc_query_state interim_wal_rc_query;

// What the interim group-cast refresh saw.
struct interim_rate_peer_state {
  uint32_t groupcast_updates;
};
extern interim_rate_peer_state interim_rate_peer;
