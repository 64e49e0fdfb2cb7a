// The resource manager's DBS hardware-mode manager and its switch machine
// DBSMGR_SM.
//
// A device with two MACs runs in the single-MAC hardware mode (0) or in the
// dual-band simultaneous mode (1, one MAC for 2.4 GHz and one for 5 GHz).
// The manager maps bands and channels to the MAC that serves them, decides
// which mode the device should be in from its inputs (the host's dual-MAC
// configuration and DBS parameter, roaming, the requestor bits, the scan in
// progress, ranging and the vdevs' needs), runs each change through
// DBSMGR_SM and calls the requesters back when it is done. It also decides
// which scan policies the scan manager may use and picks one per scan.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "resmgr/resmgr_chmgr.h"
#include "wal/core/obj/wal_soc_dev.h"

struct resmgr_ctxt;
struct wlan_dev;
struct wlan_pdev;
struct wlan_vdev;
struct resmgr_chan_rec;

// Return codes.
enum : int {
  RESMGR_DBS_OK = 0,
  RESMGR_DBS_E_NO_NODE = 2,
  RESMGR_DBS_E_ALREADY = 11,
  RESMGR_DBS_E_BAD_ARG = 14,
  RESMGR_DBS_REFUSED_16 = 16,    // blocked by requestor bit 5
  RESMGR_DBS_REFUSED_17 = 17,    // DBS not allowed
  RESMGR_DBS_PENDING = 24,       // deferred: the callback follows
};

// Hardware modes and mode kinds.
enum : uint32_t {
  DBSMGR_HW_MODE_SINGLE = 0,
  DBSMGR_HW_MODE_DBS = 1,
  DBSMGR_HW_MODE_NONE = 6,
  RESMGR_DBS_KIND_SINGLE = 1,
  RESMGR_DBS_KIND_DBS = 2,
  RESMGR_DBS_KIND_5G_SPLIT = 4,
  RESMGR_DBS_KIND_SPLIT_2G = 5,
  RESMGR_DBS_MAC_NONE = 255,
};

// Manager flags.
enum : uint16_t {
  DBSMGR_F_QUEUED = 1u << 0,         // queued channel-change requests are being served
  DBSMGR_F_ABORT = 1u << 1,          // a change is being aborted or switched
  DBSMGR_F_AP_RADAR_ACTIVE = 1u << 2,
  DBSMGR_F_PAUSE_TIMER = 1u << 5,
  DBSMGR_F_AP_RADAR_INACTIVE = 1u << 6,
  DBSMGR_F_DBS_ALLOWED = 1u << 7,    // firmware-mode bit 29
  DBSMGR_F_FW_BIT28 = 1u << 8,
  DBSMGR_F_FW_BIT27 = 1u << 9,
};
// Firmware-mode word bits.
enum : uint32_t {
  DBSMGR_FW_MODE_BIT27 = 1u << 27, DBSMGR_FW_MODE_BIT28 = 1u << 28, DBSMGR_FW_MODE_DBS = 1u << 29,
  DBSMGR_FW_MODE_CAPABLE = 1u << 31,
};

// Requestor kinds (the evaluation's argument).
enum : uint32_t {
  DBSMGR_KIND_DUAL_MAC = 0, DBSMGR_KIND_DBS_ENABLE = 1, DBSMGR_KIND_SCAN = 2, DBSMGR_KIND_ROAM = 3,
  DBSMGR_KIND_REQUESTOR = 4, DBSMGR_KIND_QUEUE = 5, DBSMGR_KIND_RTT = 6, DBSMGR_KINDS = 7,
};
// Requestor bit 5 blocks the host's DBS parameter.
enum : uint32_t { DBSMGR_REQUESTOR_BLOCKS_HOST = 5 };

// Scan policies (bit n of the allowed mask) and the scan states the scan manager gives.
enum : uint32_t {
  DBSMGR_POLICY_LEGACY = 0, DBSMGR_POLICY_AGILE = 1, DBSMGR_POLICY_SYNC_DBS = 2, DBSMGR_POLICY_ASYNC_DBS = 3,
  DBSMGR_POLICY_AGILE_DFS_2G = 4, DBSMGR_POLICY_AGILE_DFS_5G = 5, DBSMGR_POLICY_NONE = 7,
  DBSMGR_SCAN_NONE = 0, DBSMGR_SCAN_LEGACY = 1, DBSMGR_SCAN_SYNC_DBS = 2, DBSMGR_SCAN_ASYNC_DBS = 3,
  DBSMGR_SCAN_AGILE = 4, DBSMGR_SCAN_AGILE_DFS_2G = 5, DBSMGR_SCAN_AGILE_DFS_5G = 6,
};

// DBSMGR_SM's states and events.
enum : uint8_t {
  DBSMGR_ST_IDLE = 0, DBSMGR_ST_WAIT_FOR_P2P_GO_NOA_START = 1, DBSMGR_ST_OCM_PAUSE = 2,
  DBSMGR_ST_WAIT_FOR_CHMMGR = 3, DBSMGR_ST_ABORT_WAIT_FOR_CHMMGR = 4, DBSMGR_ST_CUR_CHAN_PAUSE = 5,
  DBSMGR_ST_ABORT_CUR_CHAN_PAUSE = 6, DBSMGR_ST_REVERSE_CHM = 7, DBSMGR_ST_WAIT_FOR_ASM = 8, DBSMGR_STATES = 9,
};
enum : uint16_t {
  DBSMGR_EV_HW_MODE_CHANGE_REQUEST = 0, DBSMGR_EV_P2P_GO_NOA_START = 1, DBSMGR_EV_OCM_PAUSE_COMPLETE = 2,
  DBSMGR_EV_CHMMGR_PRE_HW_MODE_NOTIF = 3, DBSMGR_EV_CUR_CHAN_PAUSE_COMPLETE = 4, DBSMGR_EV_ABORT_HW_MODE_CHANGE = 5,
  DBSMGR_EV_ASM_GRANT = 6, DBSMGR_EVENTS = 7,
};
// The off-channel manager's report that its schedulers quiesced.
enum : uint32_t { RESMGR_DBSMGR_EV_OCM_PAUSE_COMPLETE = DBSMGR_EV_OCM_PAUSE_COMPLETE };

// Trace codes and the diag record of a switch.
enum : uint32_t {
  RESMGR_TRACE_DBS_EVALUATE = 0x83838015,
  RESMGR_TRACE_DBS_REQUESTOR = 0x83838016,
  RESMGR_TRACE_DBS_SCAN_STATE = 0x8383801f,
  RESMGR_TRACE_DBS_SCAN_POLICY = 0x83838020,
  RESMGR_TRACE_DBS_UPDATE_POLICY = 0x83838021,
  DBSMGR_DIAG_HW_MODE_CHANGE = 6670,
  DBSMGR_DIAG_HW_MODE_CHANGE_LEN = 25,
  DBSMGR_NAN_DISABLE_REASON = 7,   // NAN's concurrency reason of a switch to the DBS mode
};

// The update record's event codes.
enum : uint32_t {
  DBSMGR_UPD_EXTRA = 4, DBSMGR_UPD_VDEVS = 8, DBSMGR_UPD_RANGING = 22, DBSMGR_UPD_PEER_CHAINS = 38,
  DBSMGR_UPD_NAN = 46,
};
// Blockers of DBS.
enum : uint32_t {
  DBSMGR_BLOCK_VDEV = 1u << 0, DBSMGR_BLOCK_RX_CHAINS = 1u << 1, DBSMGR_BLOCK_160 = 1u << 2, DBSMGR_BLOCK_NAN = 1u << 3,
};

// Antenna sharing: flags and request kinds.
enum : uint32_t {
  DBSMGR_ASM_REQUESTED = 1u << 0, DBSMGR_ASM_GRANTED = 1u << 1, DBSMGR_ASM_KIND_NONE = 255,
  DBSMGR_ASM_CLIENT_TYPE = 6,
};
// History record types.
enum : uint8_t {
  DBSMGR_HIST_REQUESTOR = 1, DBSMGR_HIST_IDLE_ENTERED = 2, DBSMGR_HIST_IDLE_DONE = 3, DBSMGR_HIST_COMPLETION = 4,
  DBSMGR_HIST_SM_EVENT = 5,
};

// A requester's completion: (argument, record). The record's value is the
// desired mode for ranging, the scan state for the scan, 0 otherwise.
struct resmgr_dbsmgr_compl_rec {
  uint32_t value;
};
typedef void (*resmgr_dbsmgr_cb)(void* arg, const resmgr_dbsmgr_compl_rec* rec);
// A queued request's completion: (argument, 0).
typedef void (*resmgr_dbsmgr_req_cb)(void* arg, uint32_t status);
// The ranging callback: (argument, band now available, new state).
typedef void (*resmgr_dbsmgr_rtt_cb)(void* arg, uint32_t band, uint32_t state);
// A scan-policy handler: (argument, record of three u16 {allowed mask, 0, 0}, node).
struct resmgr_dbsmgr_policy_node;
typedef void (*resmgr_dbsmgr_policy_fn)(void* arg, const uint16_t* rec, resmgr_dbsmgr_policy_node* node);
struct resmgr_dbsmgr_policy_node {
  resmgr_dbsmgr_policy_node* next;
  resmgr_dbsmgr_policy_fn handler;
  void* arg;
};

// A queued channel-change request (24 bytes).
struct resmgr_dbsmgr_hw_mode_req {
  uint32_t value;             // 0: a channel change without a mode change
  uint32_t wait_noa;
  uint32_t noa_start_us;
  resmgr_dbsmgr_req_cb cb;
  void* arg;
  uint16_t mhz;
  uint16_t chan2;
};
struct resmgr_dbsmgr_req_node {
  resmgr_dbsmgr_req_node* next;
  uint32_t used;
  resmgr_dbsmgr_hw_mode_req req;
};

// The update record of `resmgr_dbsmgr_update_scan_policy`.
struct resmgr_dbsmgr_update_rec {
  resmgr_ctxt* resmgr;
  uint32_t event;
  uintptr_t value;            // a value, or a channel record (resmgr_chan_rec) for 22 and 38
  uint8_t value8;             // 38: the peer's receive-chain need
  uint8_t release;
};

struct resmgr_dbsmgr_slot {
  resmgr_dbsmgr_cb cb;
  void* arg;
};
struct resmgr_dbsmgr_hist {
  uint32_t time_us;
  uintptr_t cb;               // callback or 0xffff
  uint16_t pending;
  uint8_t type;
  uint8_t kind;               // 0xff none
  uint8_t cur_mode, target_mode, event, sm_inst;
};
enum : uint32_t {
  DBSMGR_POLICY_NODES = 3, DBSMGR_REQ_NODES = 3, DBSMGR_HIST_RECORDS = 128, DBSMGR_HW_MODES = 6,
};

struct resmgr_dbsmgr_ctxt {
  uint8_t pause_bits;         // bit n: MAC n's channel pause not yet complete
  uint16_t flags;             // DBSMGR_F_*
  uint16_t allowed_policies;
  uint16_t pending_kinds;
  uint32_t mode_kind;
  uint32_t scan_state;
  uint32_t scan_cfg;
  uint32_t requestor_mask;
  uint32_t dbs_capable;
  wlan_dev* dev;
  resmgr_ctxt* resmgr;
  uint32_t num_macs;
  sm_shared* sm;
  sm_instance sm_inst;
  resmgr_dbsmgr_policy_node policy_pool[DBSMGR_POLICY_NODES];
  resmgr_dbsmgr_policy_node* policy_free;
  resmgr_dbsmgr_policy_node* policy_head;
  uint16_t last_notified;
  resmgr_dbsmgr_req_node req_pool[DBSMGR_REQ_NODES];
  resmgr_dbsmgr_req_node* req_head;
  uint32_t cur_hw_mode, prev_hw_mode, target_hw_mode, forced_dbs;
  uint32_t hw_mode_count;
  uint32_t hw_mode_words[DBSMGR_HW_MODES];
  // The manager's chainmask request (requestor type 1, slot 0).
  uint32_t chm_seq;
  uint32_t chm_value;
  uint32_t chm_type;
  resmgr_chmgr_req chm_req;
  // Ranging.
  uint32_t rtt_band_req;
  uint32_t rtt_result;
  resmgr_dbsmgr_rtt_cb rtt_cb;
  void* rtt_arg;
  wal_channel default_5g;
  wal_channel default_2g;
  cmnos_timer noa_timer;      // raises P2P_GO_NOA_START
  cmnos_timer pause_timer;    // raises CUR_CHAN_PAUSE_COMPLETE
  uint32_t blockers;          // DBSMGR_BLOCK_*
  uint32_t extra_block;       // bit 0
  resmgr_dbsmgr_slot slots[DBSMGR_KINDS];
  resmgr_dbsmgr_slot slots_copy[DBSMGR_KINDS];
  // Antenna sharing.
  int32_t asm_client;
  uint32_t asm_flags;         // DBSMGR_ASM_*
  int32_t asm_grant;
  uint32_t asm_kind;
  uint32_t asm_state;
  uint32_t asm_duration;
  // History ring.
  uint32_t hist_index;
  resmgr_dbsmgr_hist hist[DBSMGR_HIST_RECORDS];
};

// ---- the manager ----------------------------------------------------------------------------
// Made by the resource manager's init (after the chainmask manager); null without memory.
resmgr_dbsmgr_ctxt* resmgr_dbsmgr_init(wlan_dev* dev, resmgr_ctxt* resmgr);
// The MAC index serving `band` (0 2.4 GHz, 1 5 GHz) in hw mode 0 or 1, 255 none; 0 for other modes.
uint32_t resmgr_dbsmgr_band_to_mac(resmgr_ctxt* resmgr, uint32_t band, uint32_t hw_mode);
// The upper pdev serving `mhz` in the current mode kind (MAC 0's on one MAC).
wlan_pdev* resmgr_dbsmgr_chan_to_mac(resmgr_ctxt* resmgr, uint32_t mhz);
wlan_pdev* resmgr_dbsmgr_chan_to_mac_by_home_chan(resmgr_ctxt* resmgr, uint32_t mhz);
// The MAC index of resmgr_dbsmgr_chan_to_mac (0 when no pdev).
uint32_t resmgr_dbsmgr_chan_to_mac_id(resmgr_ctxt* resmgr, uint32_t mhz);
void resmgr_dbsmgr_set_dual_mac_config(resmgr_ctxt* resmgr, uint32_t scan_cfg, uint32_t fw_mode);
int resmgr_dbsmgr_set_dbs_enable(resmgr_ctxt* resmgr, uint32_t enable);
int resmgr_dbsmgr_roam_dbs_request(resmgr_ctxt* resmgr, uint32_t enable, resmgr_dbsmgr_cb cb, void* arg);
int resmgr_dbsmgr_change_scan_state(resmgr_ctxt* resmgr, uint32_t state, resmgr_dbsmgr_cb cb, void* arg);
// Sets (1) or clears (0) requestor bit `bit` (0-31) of the hardware-mode requestor mask.
void resmgr_dbsmgr_set_hw_mode_requestor(void* dbsmgr, uint32_t set, uint32_t bit);
int resmgr_dbsmgr_queue_hw_mode_req(resmgr_ctxt* resmgr, const resmgr_dbsmgr_hw_mode_req* req);
uint32_t resmgr_dbsmgr_rtt_band_request(resmgr_ctxt* resmgr, uint32_t band_req, resmgr_dbsmgr_rtt_cb cb, void* arg);
void resmgr_dbsmgr_update_scan_policy(const resmgr_dbsmgr_update_rec* rec);
int resmgr_dbsmgr_is_dbs_needed(resmgr_ctxt* resmgr, const wlan_vdev* skip, const resmgr_chan_rec* cand);
uint32_t dbsmgr_get_num_rx_chains(resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode, uint32_t band);
uint32_t resmgr_dbsmgr_select_scan_policy(resmgr_ctxt* resmgr, uint32_t home_bands, uint32_t scan_bands,
                                          uint32_t excluded, uint32_t flag);
int resmgr_dbsmgr_evaluate_hw_mode(resmgr_ctxt* resmgr, uint32_t kind, resmgr_dbsmgr_cb cb, void* arg);
// The scan manager's scan-policy handler list: 0, 11 already there, 2 no node, 14 no manager.
int resmgr_dbsmgr_register_hw_mode_change_notify_handler(resmgr_ctxt* resmgr, resmgr_dbsmgr_policy_fn handler,
                                                         void* arg);
resmgr_dbsmgr_policy_node* resmgr_dbsmgr_find_hw_mode_change_notify_handler(resmgr_dbsmgr_policy_node* head,
                                                                            resmgr_dbsmgr_policy_fn handler,
                                                                            void* arg);
// Clears the completion slot of the roaming module.
void resmgr_dbsmgr_unregister_hw_mode_change_notify_handler(resmgr_ctxt* resmgr);
// The antenna-sharing manager's notification (0 grant, 1 and 2 logged, 3 state change).
void resmgr_dbsmgr_asm_notify(resmgr_ctxt* resmgr, uint32_t notif, uint32_t state);

// ---- what the channel manager, the off-channel manager and the concurrency manager read ----
uint32_t resmgr_dbsmgr_get_mode_kind(void* dbsmgr);
uint32_t resmgr_dbsmgr_get_cur_hw_mode(void* dbsmgr);
// The channel manager's own switch: the previous mode becomes the current one, the current one `next`.
void resmgr_dbsmgr_set_cur_hw_mode(void* dbsmgr, uint32_t next);
uint32_t resmgr_dbsmgr_get_num_macs(void* dbsmgr);
uint32_t resmgr_dbsmgr_get_forced_dbs(void* dbsmgr);
// Non-zero when a MAC of hardware mode `hw_mode` serves the band of `mhz`.
int resmgr_dbsmgr_is_chan_allowed(void* dbsmgr, uint32_t hw_mode, uint32_t mhz);
// Raises a DBSMGR_SM event.
void resmgr_dbsmgr_sm_event(void* dbsmgr, uint32_t event);
uint8_t resmgr_dbsmgr_sm_state(const resmgr_dbsmgr_ctxt* mgr);

// ---- shared by the manager and DBSMGR_SM (resmgr_dbsmgr_sm.cpp) ----------------------------
sm_shared* dbsmgr_sm_create(void);
// The lower-MAC (NoA) and zero-delay (pause-complete) timers.
void dbsmgr_sm_init_timers(resmgr_dbsmgr_ctxt* mgr);
void dbsmgr_update_scan_policy_mask(resmgr_dbsmgr_ctxt* mgr);
uint32_t dbsmgr_arbit_hw_mode(resmgr_dbsmgr_ctxt* mgr);
int dbsmgr_is_hw_mode_compatible(resmgr_dbsmgr_ctxt* mgr, uint32_t kind, uint32_t desired);
void dbsmgr_add_hw_mode_change_requestor(resmgr_dbsmgr_ctxt* mgr, uint32_t kind, resmgr_dbsmgr_cb cb, void* arg);
void dbsmgr_hist_add(resmgr_dbsmgr_ctxt* mgr, uint8_t type, uint8_t kind, uintptr_t cb, uint8_t event);
int dbsmgr_asm_request(resmgr_dbsmgr_ctxt* mgr, uint32_t kind);
void dbsmgr_asm_release(resmgr_dbsmgr_ctxt* mgr);
void dbsmgr_rtt_hw_mode_cb(void* arg, const resmgr_dbsmgr_compl_rec* rec);
void dbsmgr_build_chm_req(resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode);
// Whether the single-MAC mode lacks a 2.4 GHz MAC.
bool dbsmgr_single_lacks_2g(const resmgr_dbsmgr_ctxt* mgr);
// Band bits (bit 0 2.4 GHz, bit 1 5 GHz) of MAC `mac` in `hw_mode`.
uint32_t dbsmgr_mac_bands(const resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode, uint32_t mac);
