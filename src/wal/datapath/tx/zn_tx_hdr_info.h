// The header summary of an Ethernet-style frame, shared by the enqueue's
// summary (wal_tx_fill_hdr_info) and the ingress, which writes it inline
// for the Ethernet II flows its lookup cache holds.
#pragma once

#include <stdint.h>

#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

// Positions of the six half-words of the summary.
enum : uint32_t {
  WAL_TX_HDR_FC = 0, WAL_TX_HDR_SEQ = 1, WAL_TX_HDR_BSSID = 2, WAL_TX_HDR_SRC = 3, WAL_TX_HDR_DST = 4,
  WAL_TX_HDR_PROTO = 5,
};
// Ethernet destination and source offsets; bytes 3-4 of an address are
// its summary part.
enum : uint32_t { WAL_TX_HDR_ETH_DST = 0, WAL_TX_HDR_ETH_SRC = 6, WAL_TX_HDR_ADDR_PART = 3 };

// Two frame bytes at `off` of the `n` present, the first as the high
// byte; 0 when they are not present.
inline uint16_t wal_tx_hdr_hi_first(const uint8_t* f, uint32_t n, uint32_t off) {
  return off <= n && 2 <= n - off ? (uint16_t)(f[off] << 8 | f[off + 1]) : 0;
}

// The record's frame control, no sequence control, the key's two index
// bytes (0 without a key), the source and destination address bytes 3-4
// (from the frame's first `n` bytes) and the protocol.
inline void wal_tx_hdr_info_eth(const uint8_t* frame, uint32_t n, wal_tx_msdu_record* r, const wal_peer* peer,
                                uint32_t proto) {
  uint16_t* h = r->hdr_info;
  h[WAL_TX_HDR_FC] = r->frame_ctl;
  h[WAL_TX_HDR_SEQ] = 0;
  h[WAL_TX_HDR_BSSID] = peer && peer->key
                            ? (uint16_t)((peer->key->hw[1] >> 24 & 0xff) << 8 | (peer->key->hw[2] & 0xff))
                            : (uint16_t)0;
  h[WAL_TX_HDR_SRC] = wal_tx_hdr_hi_first(frame, n, WAL_TX_HDR_ETH_SRC + WAL_TX_HDR_ADDR_PART);
  h[WAL_TX_HDR_DST] = wal_tx_hdr_hi_first(frame, n, WAL_TX_HDR_ETH_DST + WAL_TX_HDR_ADDR_PART);
  h[WAL_TX_HDR_PROTO] = (uint16_t)proto;
}
