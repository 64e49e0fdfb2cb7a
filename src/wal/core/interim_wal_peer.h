// Interim definitions the peer module calls until their module lands
// (interim_wal_peer.cpp): the write of a peer's address slot.
#pragma once
#include <stdint.h>

struct wal_peer;

void zn_wal_peer_set_addr(wal_peer* peer, uint32_t slot, const uint8_t* addr, const uint8_t* entry_addr, uint32_t type,
                          uint32_t flag, uint32_t present);
