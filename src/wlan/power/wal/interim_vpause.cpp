// Interim definitions of the buffered-peer power-save records that the
// peer inactivity check reaches, until they land.
#include "os/wlan_data.h"
#include "wlan/power/wal/wal_ps_buf.h"

WLAN_BSS interim_ps_buf_state interim_ps_buf;

// Stands in for the peer's buffered-frame record: the test's one peer has it.
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* peer) {
  return peer && peer == interim_ps_buf.peer ? &interim_ps_buf.rec : nullptr;
}
// Stands in for the buffered-peer machine: counted; event 0 ends the holding.
void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* rec, uint32_t event) {
  ++interim_ps_buf.dispatches;
  interim_ps_buf.last_event = event;
  if (rec && event == 0) {
    rec->flags &= ~1u;
    rec->start_ms = 0;
  }
}
