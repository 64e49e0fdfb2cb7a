// BSS Transition Management (802.11v) of a station in firmware: the access
// point's BTM Requests are parsed with their candidate lists, roaming is
// asked whether and where to go, the BTM Response goes back, the current
// access point is kept out of candidate selection for the time the request
// announces, and the roam triggers are held or released around it. Solicited
// BTM Queries are sent for roaming. Roaming creates and configures the
// context; the vdev's deletion drops it.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct offldmgr_mgmt_buf;
struct wlan_btm_candidate;

enum : uint32_t {
  // Configuration flags.
  WLAN_BTM_CFG_ENABLED = 1u << 0,
  WLAN_BTM_CFG_POLICY_SHIFT = 1, WLAN_BTM_CFG_POLICY_MASK = 3u << 1,
  WLAN_BTM_CFG_MATCH_SHIFT = 3, WLAN_BTM_CFG_MATCH_MASK = 7u << 3,
  WLAN_BTM_CFG_QUERY = 1u << 6, WLAN_BTM_CFG_KEEP_ORDER = 1u << 7,
  WLAN_BTM_CFG_FLAG8 = 1u << 8, WLAN_BTM_CFG_FLAG9 = 1u << 9, WLAN_BTM_CFG_WAKE_RETRY = 1u << 10,
  // State bits.
  WLAN_BTM_ST_HANDLING = 1u << 0, WLAN_BTM_ST_QUERY = 1u << 1, WLAN_BTM_ST_MBO = 1u << 2,
  WLAN_BTM_ST_ESS_DISASSOC = 1u << 3, WLAN_BTM_ST_BEYOND_VALIDITY = 1u << 4,
  // Query states.
  WLAN_BTM_QUERY_IDLE = 0, WLAN_BTM_QUERY_WAITING = 24, WLAN_BTM_QUERY_ABORTED = 16,
  // The management-frame client and its mask (action frames).
  WLAN_BTM_MGMT_CLIENT = 27, WLAN_BTM_MGMT_MASK = 0x4000,
  // Roam-trigger requester of the offload.
  WLAN_BTM_TRIGGER_REQUESTER = 1,
  // Configuration words from roaming.
  WLAN_BTM_CFG_WORDS = 9,
};
enum : int32_t { WLAN_BTM_QUERY_TX_FAILED = -1 };

typedef void (*wlan_btm_query_cb)(void* arg, int32_t status, uint32_t reason);

// The vdev's context (fields in the order of the record).
struct wlan_btm_ofld_ctx {
  wlan_vdev* vdev;
  uint32_t flags;
  uint8_t token;
  uint8_t state;
  uint8_t rsp_status;
  cmnos_timer rsp_timer;
  uint8_t query_token;
  uint16_t query_timeout_ms;
  uint16_t trigger_hold_s;
  uint32_t max_query_attempts;
  uint32_t query_attempts;
  wlan_btm_query_cb query_cb;
  void* query_cb_arg;
  cmnos_timer query_timer;
  cmnos_timer hold_timer;
  int32_t query_state;
  uint32_t disassoc_lead_ms;
  cmnos_timer roam_timer;
  uint32_t trigger_mask;
  uint8_t target[6];
  uint32_t threshold;
  cmnos_timer release_timer;
  uint8_t query_reason;
  // Not part of the record: the effective disassociation time (ms), the
  // target-set flag and the completions of the response and the query.
  uint32_t disassoc_ms;
  uint8_t target_set;
  wal_local_txcomp_ctx rsp_done;
  wal_local_txcomp_ctx query_done;
};

// The device's pool of BTM contexts (one entry); null when it cannot be had.
void* _wlan_btm_ofld_init(wlan_dev* dev);
// Creates or replaces the context from roaming's nine configuration words.
void _wlan_btm_ofld_vdev_init(wlan_vdev* vdev, const uint32_t* cfg);
void _wlan_btm_ofld_vdev_deinit(wlan_vdev* vdev);
// Sends the BTM Response with `status` now.
void _wlan_btm_ofld_trigger(wlan_vdev* vdev, uint32_t status);
// 24 sent, 2 no frame, -1 refused or not sent.
int32_t _wlan_btm_ofld_send_query(wlan_vdev* vdev, uint32_t reason, wlan_btm_query_cb cb, void* arg);
uint32_t wlan_btm_ofld_flag8_is_set(const wlan_vdev* vdev);
uint32_t wlan_btm_ofld_flag9_is_set(const wlan_vdev* vdev);
// Configuration bit 7 for which = 1, else bit 8.
uint32_t wlan_btm_ofld_cfg_flag_test(const wlan_vdev* vdev, uint32_t which);
uint32_t wlan_btm_ofld_trigger_enabled(const wlan_vdev* vdev, uint32_t reason);
uint32_t wlan_btm_ofld_above_min(const wlan_vdev* vdev, uint32_t value);
uint32_t wlan_btm_ofld_mac_equal(const uint8_t* a, const uint8_t* b);
// Management client 27: 0 pass on, 1 consumed, 2 consumed with the host informed.
uint32_t wlan_btm_ofld_rx_request(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
// The request's frame body after the category and action bytes, from the
// dialog token on (exposed for the fuzz target): as wlan_btm_ofld_rx_request.
uint32_t wlan_btm_ofld_process_request(wlan_vdev* vdev, const uint8_t* body, uint32_t len);
// A Neighbor Report element's body (length above 12) as a candidate: BSSID,
// channel, preference 255 unless a preference sub-element says otherwise.
void wlan_btm_ofld_fill_candidate(wlan_btm_candidate* cand, const uint8_t* body, uint32_t len);
// Whether the disassociation leaves time for a roam ahead of it.
bool wlan_btm_ofld_disassoc_check(wlan_vdev* vdev);
// The completion of a roam started for a request.
void wlan_btm_ofld_roam_done(void* arg, uint32_t status);
