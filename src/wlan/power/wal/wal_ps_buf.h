// The access point's buffered-peer power-save records: frames held for a
// sleeping station, and the state machine that releases them.
#pragma once
#include <stdint.h>

struct wal_peer;

// A peer's buffered-frame record: bit 0 of `flags` set while frames are
// held, `start_ms` when the holding began (0 none).
struct wal_ps_buf_peer {
  uint32_t flags;
  uint64_t start_ms;
};
// The peer's record, or null when the peer has none.
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* peer);
// Delivers `event` (0: the held frames were flushed) to the record's machine.
void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* rec, uint32_t event);

