// WMM admission control of station peers (wal_wmm.cpp): the medium time
// admitted per period for video and voice, counted on transmit completions,
// with the category blocked or downgraded to a lower hardware queue when
// it is used up, and restored when a new period starts with time left.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/obj/zn_wal_connection_pause.h"

struct wal_peer;
struct wal_peer_tid;

enum : uint32_t {
  WAL_WMM_AC_BE = 0, WAL_WMM_AC_BK = 1, WAL_WMM_AC_VI = 2, WAL_WMM_AC_VO = 3,
  WAL_WMMAC_MSG_UPDATE = 61,        // thread message of the updates ("WLAN BE")
  WAL_WMMAC_MODULE = 37,            // the transmit-block module id
  WAL_WMMAC_PERIOD_US = 1000000,
  WAL_WMMAC_MODE_DOWNGRADE = 0, WAL_WMMAC_MODE_BLOCK = 1, WAL_WMMAC_MODE_RELEASE = 2,
  WAL_WMMAC_ACTION_RELEASE = 2,
  WAL_TID_F_ADMITTED = 1u << 1,     // TID flag: the TID's frames count against an admission
  WAL_WMMAC_PEERS = 32,             // admission-control contexts of the SoC
};

// One managed category of a peer.
struct wal_wmmac_ac_rec {
  uint32_t used;          // microseconds in this period
  uint32_t admitted;      // microseconds per period
  uint32_t medium;        // the configured medium time
  uint8_t hwq;            // the queue of a downgrade
  uint8_t exceeded;       // 0 or 1
  uint8_t mode;           // WAL_WMMAC_MODE_*
};
// A peer's admission-control context (the peer's wmm_ac).
struct wal_wmmac_ctx {
  cmnos_timer timer;
  wal_wmmac_ac_rec ac[2];  // video, voice
  uint32_t blocked;        // TIDs this module holds blocked
  wal_peer* peer;
};

// Registers the update handler for "WLAN BE" (the WAL's thread registrations).
void wal_wmmac_thread_register(void);
// Posts an update (admission granted, changed or removed) for a station
// vdev's peer: action 0 downgrade or 1 block when exceeded, 2 release.
void wal_wmmac_update(wal_peer* peer, uint32_t ac, uint32_t medium_time, uint32_t action);
void wal_wmmac_update_hdlr(void* arg, void* buf, uint16_t len);
// Counts a completion's air time on "WLAN BE" (another thread asserts).
void wal_wmmac_process_tx_complete(wal_peer_tid* tid, uint32_t airtime_us, uint32_t status);
void wal_wmmac_timer_handler(cmnos_timer* timer, void* peer);
void wal_wmmac_remap_txq(wal_peer* peer, uint32_t tid, uint32_t queue);
// The peer's context (null: none) and its release.
wal_wmmac_ctx* wal_wmmac_ctx_of(const wal_peer* peer);
void wal_wmm_params_peer_handle_free(wal_peer* peer);
// Gives a new QoS peer of a station vdev its context (peer creation): both
// categories zeroed in mode 0 (downgrade), the period timer set. When the
// SoC's contexts are all taken (the host made more station peers than
// there are contexts) the peer goes without admission control: logged,
// null returned.
wal_wmmac_ctx* wal_wmm_params_peer_handle_alloc(wal_peer* peer);

// The completion of this module's block requests (the pause module's
// response, argument the peer).
void wal_wmmac_block_done(const wal_pause_rsp* rsp);
