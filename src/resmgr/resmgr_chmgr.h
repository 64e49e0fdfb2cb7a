// The resource manager's chainmask manager: each MAC has a receive and a
// transmit chain mask per band; requestors (the DBS hardware-mode manager in
// slot 0 of type 1, the device's overrides, ranging as type 2, ...) restrict
// them. The manager merges the requests, works out what changes for every
// virtual channel, lets SMPS tell the peers before chains go away, programs
// the lower MAC, commits and tells every requester.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct resmgr_ctxt;
struct wlan_dev;
struct wlan_virtual_chan;

enum : uint32_t {
  RESMGR_CHMGR_TYPE_1 = 1,
  RESMGR_CHMGR_TYPE_2 = 2,
  RESMGR_CHMGR_TYPE1_SLOTS = 8,     // ids 0-7; 0 the DBS hardware-mode manager
  RESMGR_CHMGR_TYPE2_SLOTS = 3,     // ids 9-11; 10 ranging
  RESMGR_CHMGR_TYPE2_FIRST_ID = 9,
  RESMGR_CHMGR_DBS_SLOT = 0,
  RESMGR_CHMGR_RANGING_SLOT = 10,
  RESMGR_CHMGR_E_TYPE = 10,         // register: a type other than 1 and 2
  RESMGR_CHMGR_EMPTY = 255,         // empty latched request; "no limit"
  RESMGR_CHMGR_MACS = 2,
  RESMGR_CHMGR_BANDS = 2,
  RESMGR_CHMGR_SMPS_WAIT_US = 300000,
  RESMGR_CHMGR_SETTLE_US = 15000,
  RESMGR_CHMGR_SMPS_PENDING = 24,
  RESMGR_CHMGR_HW_MODE_DONE_OK = 0,
  RESMGR_CHMGR_HW_MODE_DONE_ABORT = 16,
  RESMGR_CHMGR_BW_SINGLE_CHAIN_MAX = 2,
};
// Trace codes.
enum : uint32_t {
  RESMGR_TRACE_CHM_SUBMIT = 0x83838001,
  RESMGR_TRACE_CHM_RECOMPUTE = 0x83838002,
  RESMGR_TRACE_CHM_COMMIT = 0x83838003,
  RESMGR_TRACE_CHM_SMPS = 0x83838022,
  RESMGR_TRACE_CHM_PROGRAM = 0x83838023,
};

// A type-1 request (40 bytes).
struct resmgr_chmgr_req {
  uint32_t seq;
  uint32_t hw_mode;          // the hardware mode the masks belong to
  uint32_t slot_id;          // 0-7; 255 an empty latched request
  uint32_t one;              // 1
  uint8_t masks[2][2][2];    // [MAC][band]: receive, transmit
  uint8_t flags[2][2];       // [MAC][band], merged by OR
  uint8_t ss_limit[2][2];    // [MAC][band], 255 none, merged by minimum
  uint8_t chain_limit[2][2]; // [MAC]: transmit, receive chain-count limit (255 none)
  uint8_t band_mac[2];       // MAC serving 2.4 GHz, 5 GHz in that mode
  uint8_t opts;              // bit 0: the manager's flag 4 while pending
  uint8_t rsvd;
};
static_assert(sizeof(resmgr_chmgr_req) == 40, "a type-1 request is 40 bytes");
static_assert(__builtin_offsetof(resmgr_chmgr_req, chain_limit) == 32, "chain-count limits at 32");
static_assert(__builtin_offsetof(resmgr_chmgr_req, opts) == 38, "options at 38");
enum : uint8_t { RESMGR_CHMGR_REQ_OPT_SMPS_AFTER = 0x1 };

// A type-2 request (32 bytes).
struct resmgr_chmgr_req2 {
  uint8_t b0;
  uint8_t empty;             // 255 an empty latched request
  uint8_t rsvd0[2];
  uint8_t slot_id;           // 9-11
  uint8_t rsvd1[7];
  uint8_t chain_bytes[2][2][3];  // [MAC][band], merged by AND
  uint8_t mask[2][2];        // [MAC][band], merged by AND
  uint8_t chain_limit;
  uint8_t rsvd2[3];
};
static_assert(sizeof(resmgr_chmgr_req2) == 32, "a type-2 request is 32 bytes");
static_assert(__builtin_offsetof(resmgr_chmgr_req2, chain_bytes) == 12, "per-chain bytes at 12");
static_assert(__builtin_offsetof(resmgr_chmgr_req2, mask) == 24, "masks at 24");
static_assert(__builtin_offsetof(resmgr_chmgr_req2, chain_limit) == 28, "chain-count limit at 28");

// Per MAC and band values (current and new).
struct resmgr_chmgr_vals {
  uint8_t rx[2][2];
  uint8_t tx[2][2];
  uint8_t flag[2][2];
  uint8_t ss[2][2];
  uint8_t chain_bytes[2][2][3];
  uint8_t mask[2][2];
  uint8_t max_bw[2][2];
};

// What a requester is told: kind 0 the committed masks (type 1, vals), 1 the
// committed per-chain bytes (type 2, vals), 2 the DBS manager's cue that the
// hardware-mode switch may go on (vals none); 0 to type-2 requesters before
// a change also carries the new values.
enum : uint32_t { RESMGR_CHMGR_NOTIF_MASKS = 0, RESMGR_CHMGR_NOTIF_CHAIN_BYTES = 1, RESMGR_CHMGR_NOTIF_HW_MODE = 2 };
struct resmgr_chmgr_notif {
  uint32_t kind;
  uint32_t seq;
  uint32_t mac_2g;
  uint32_t mac_5g;
  const resmgr_chmgr_vals* vals;
};
typedef void (*resmgr_chmgr_cb)(const resmgr_chmgr_notif* rec, void* arg);

struct resmgr_chmgr_slot1 {
  resmgr_chmgr_cb cb;
  void* arg;
  uint32_t pending;
  resmgr_chmgr_req req;
};
struct resmgr_chmgr_slot2 {
  resmgr_chmgr_cb cb;
  void* arg;
  uint32_t pending;
  resmgr_chmgr_req2 req;
};

// Manager flags and state bits.
enum : uint8_t {
  RESMGR_CHMGR_F_HW_CHANGE = 1u << 0,
  RESMGR_CHMGR_F_RECOMPUTE_ARMED = 1u << 1,
  RESMGR_CHMGR_F_SMPS_AFTER = 1u << 2,
  RESMGR_CHMGR_F_SETTLE_ARMED = 1u << 3,
  RESMGR_CHMGR_F_SMPS_WAIT_ARMED = 1u << 4,
};
enum : uint32_t {
  RESMGR_CHMGR_ST_MERGE1 = 1u << 0,
  RESMGR_CHMGR_ST_PEND1 = 1u << 1,
  RESMGR_CHMGR_ST_MERGE2 = 1u << 2,
  RESMGR_CHMGR_ST_PEND2 = 1u << 3,
  RESMGR_CHMGR_ST_SMPS_DONE = 1u << 4,
  RESMGR_CHMGR_ST_BEFORE = 1u << 6,
  RESMGR_CHMGR_ST_AFTER = 1u << 7,
};

struct resmgr_chmgr_ctxt {
  uint8_t smps_wait;          // bit n: MAC n waits for SMPS
  uint8_t mac_2g;
  uint8_t mac_5g;
  uint8_t flags;              // RESMGR_CHMGR_F_*
  uint32_t removal_side[2][2];  // 0: chains go from the highest bit down
  uint32_t state;             // RESMGR_CHMGR_ST_*
  wlan_dev* dev;
  resmgr_ctxt* resmgr;
  resmgr_chmgr_vals cur;
  resmgr_chmgr_slot1 slot1[RESMGR_CHMGR_TYPE1_SLOTS];
  resmgr_chmgr_slot2 slot2[RESMGR_CHMGR_TYPE2_SLOTS];
  resmgr_chmgr_req latched1[RESMGR_CHMGR_TYPE1_SLOTS];
  resmgr_chmgr_req2 latched2[RESMGR_CHMGR_TYPE2_SLOTS];
  uint32_t latched_pending1[RESMGR_CHMGR_TYPE1_SLOTS];
  uint32_t latched_pending2[RESMGR_CHMGR_TYPE2_SLOTS];
  resmgr_chmgr_vals nw;
  cmnos_timer recompute_timer;
  cmnos_timer settle_timer;
  cmnos_timer smps_wait_timer;
  uint32_t hw_mode;           // the hardware mode of the masks
};

// Made by the resource manager's init: all slots empty, the masks zero
// until the DBS manager's init gives the starting state. Null when no memory.
resmgr_chmgr_ctxt* resmgr_chmgr_init(resmgr_ctxt* resmgr, wlan_dev* dev);
// The chainmask manager of a resource-manager context (null none).
resmgr_chmgr_ctxt* resmgr_get_chmgr(resmgr_ctxt* resmgr);
// 0; -1 no manager or an id outside the type's range; 10 a type other than 1 and 2.
int resmgr_chmgr_register_requestor(resmgr_ctxt* resmgr, uint32_t slot_id, uint32_t type, resmgr_chmgr_cb cb,
                                    void* arg);
// Copies the request (40 bytes for type 1, 32 for type 2) into its slot and
// marks it pending; arms the recompute. 0, or -1 with no manager or a type
// other than 1 and 2.
int resmgr_chmgr_submit_request(resmgr_ctxt* resmgr, uint32_t type, const void* req);
// The DBS manager's starting request (type 1, slot 0, not pending).
void resmgr_chmgr_set_initial_req(resmgr_ctxt* resmgr, uint32_t type, const resmgr_chmgr_req* req);
// DBSMGR_SM after a switch (code 0) or an abort (16).
void resmgr_chmgr_hw_mode_done(resmgr_ctxt* resmgr, uint32_t code);
// SMPS's completion of a shrink on a home virtual channel.
void resmgr_chmgr_smps_compl_cb(void* vc, uint32_t status);
// The committed receive and transmit masks of the MAC serving `band` (0 2.4
// GHz, 1 5 GHz): 1 with them, 0 while no starting state was given.
int resmgr_chmgr_get_chan_params(resmgr_chmgr_ctxt* chmgr, uint32_t band, uint16_t* rx_mask, uint16_t* tx_mask);
// A new virtual channel's chain values: the committed ones of its band's MAC.
void resmgr_chmgr_fill_vc(resmgr_chmgr_ctxt* chmgr, wlan_virtual_chan* vc);
// The vdevs' smallest chain limits (0 none) by band, as the type-2 request
// of slot 11: each MAC's band mask keeps that many chains.
enum : uint32_t { RESMGR_CHMGR_VDEV_LIMIT_SLOT = 11 };
void resmgr_chmgr_chain_limit_request(wlan_dev* dev, uint32_t kind, uint32_t lim_2g, uint32_t lim_5g);

// ---- helpers --------------------------------------------------------------------------
uint32_t resmgr_chmmgr_get_msb(uint8_t mask);
uint32_t resmgr_chmmgr_get_lsb(uint8_t mask);
// Removes the `n` highest set bits.
uint8_t resmgr_chmgr_remove_lsb_chains(uint8_t mask, uint32_t n);
// A mask with more than `n` chains loses the excess from the high end (side
// 0) or the low end (otherwise); 255 no limit.
uint8_t resmgr_chmgr_limit_chains(uint8_t mask, uint32_t n, uint32_t side);
// The band's maximum-bandwidth code of `mac` in `hw_mode`, at most 2 with
// fewer than two chains in `mask`.
uint32_t resmgr_chmmgr_get_max_bandwidth(resmgr_ctxt* resmgr, uint32_t hw_mode, uint32_t mac, uint32_t band,
                                         uint8_t mask);
// The chain-limited pair of `mac` and `band` in `vals`: its receive and
// transmit masks, each kept to the device's chain-count limit of the band
// (0 none; the excess goes from the MAC and band's removal side).
void resmgr_chmgr_chain_limited_pair(const resmgr_chmgr_ctxt* chmgr, const resmgr_chmgr_vals& vals, uint32_t mac,
                                    uint32_t band, uint8_t* rx, uint8_t* tx);
// The receive and transmit masks of `mac` for both bands in `hw_mode` from
// the device's hardware-mode table (0 where the MAC has no PHY for it).
void resmgr_chmgr_get_hw_mode_masks(resmgr_ctxt* resmgr, uint32_t hw_mode, uint32_t mac, uint8_t rx[2],
                                    uint8_t tx[2]);
