// Interim definitions the peer module calls until their module lands
// (interim_wal_peer.h).
#include "wal/core/interim_wal_peer.h"

#include "os/wlan_data.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_peer_key.h"

// Stands in for the address-slot write: the slot of the peer's key (0-2).
void zn_wal_peer_set_addr(wal_peer* peer, uint32_t slot, const uint8_t* addr, const uint8_t*, uint32_t, uint32_t,
                          uint32_t present) {
  if (!present || !peer->key || !addr || slot >= WAL_KEY_ADDR_SLOTS) return;
  zn_wal_sw_peer_key_set_addr(peer->key, slot, addr);
}
