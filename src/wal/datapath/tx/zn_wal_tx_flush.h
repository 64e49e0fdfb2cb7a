// The TID flush of a peer (zn_wal_tx_flush.cpp), over the peer records of
// wal/core/obj/wal_peer.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_peer.h"

// Flushes the peer's TIDs of `tid_mask` on the transmit thread of its pdev
// (options: bit 0 tried only, 1 filter while waiting, 2 clear PN marks);
// `cb` (argument `arg`) runs on the calling thread once every TID of the
// mask the peer has is flushed (zn_wal_tx_flush.cpp).
void wal_peer_flush_tids(wal_peer* peer, uint32_t tid_mask, uint32_t options, wal_tx_flush_cb cb = nullptr,
                         void* arg = nullptr);
