// Knobs and records of the interim beacon sends, host completion slots and
// crypto engine of the lower MAC (interim_mgmt.cpp); they go with the
// definitions when the lower MAC's send paths land.
#pragma once
#include <stdint.h>

#include "wal/core/wal_local_frame.h"

enum : uint32_t {
  INTERIM_WAL_FRAME_BYTES = 768,
  INTERIM_WAL_FRAMES = 16,        // the last sends kept, oldest overwritten
  INTERIM_WAL_PENDING = 32,       // host frames awaiting their completion
};
// How a frame reached the lower MAC.
enum : uint32_t {
  INTERIM_WAL_SEND_LOCAL = 1, INTERIM_WAL_SEND_LOCAL_RATE, INTERIM_WAL_SEND_DATA, INTERIM_WAL_SEND_HOST,
  INTERIM_WAL_SEND_BEACON, INTERIM_WAL_SEND_BEACON_REF,
};
struct interim_wal_frame {
  uint32_t how;
  uint32_t pdev_id;
  void* wal_peer;
  uint32_t tid;                   // queue id
  uint32_t rate;
  uint32_t desc;                  // the transmit descriptor word (or the host descriptor id)
  uint32_t retries;
  uint32_t len;
  uint8_t bytes[INTERIM_WAL_FRAME_BYTES];
};
struct interim_wal_mgmt_state {
  uint32_t sends;                 // every send, recorded in frames[sends % 16] before counting
  interim_wal_frame frames[INTERIM_WAL_FRAMES];
  uint32_t refuse;                // knob: the next send of any kind is refused (counts down)
  uint32_t record_mode;           // knob: the per-MSDU record mode
  uint32_t engine_mode;           // knob: the crypto engine's mode register
  uint32_t engine_writes;         // register writes of the engine preparation
  uint32_t crypto_posts;
  uint8_t key_entry[152];         // the last crypto request's key entry
  uint32_t hdr_len, data_len;
  uint64_t pn;
};
extern interim_wal_mgmt_state interim_wal_mgmt;
// The frame of send number `n` (from 0), or null when it is no longer kept.
const interim_wal_frame* interim_wal_mgmt_frame(uint32_t n);
// Reports a local frame with its record through the pdev's local completion.
void interim_wal_local_complete(uint32_t mac, const uint8_t* record64, wlan_buf_desc* frame);

// The interim lower-MAC peer notifiers key installation registers, by peer.
enum : uint32_t { INTERIM_WAL_KEY_PEERS = 32 };
struct interim_wal_key_peer {
  wal_peer* peer;
  wal_peer_data_notif_fn fn;
  void* ctx;
  uint32_t mask;
  uint32_t events;            // data events delivered
  uint32_t last_event;
};
extern interim_wal_key_peer interim_wal_key_peers[INTERIM_WAL_KEY_PEERS];
// The record of `peer` (made on first use), or null when the table is full.
interim_wal_key_peer* interim_wal_key_peer_of(wal_peer* peer);
// Raises data event `event` of the peer (what the lower MAC does when the
// EAPOL exchange completes).
void interim_wal_peer_raise(wal_peer* peer, uint32_t event);
