// Resource-manager links and virtual channels.
//
// A module that uses a channel for a while opens a link on it; the links on
// one channel of one MAC share a virtual channel, which stands for that
// channel in the scheduler and the channel manager. The virtual-channel
// manager keeps, per MAC, the virtual channels, the one the MAC is on and
// the number of home channels (at most two); the number of home channels
// sets the channels' default air-time quotas (one: 100 %, two: 50 % each).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;
struct wlan_dev;
struct pool_ctxt;
struct resmgr_ctxt;
struct resmgr_link;
struct wlan_virtual_chan;
struct resmgr_vcm_instance;

// A link owner's channel record (20 bytes; the virtual channel keeps a copy).
struct resmgr_chan_rec {
  uint16_t chan;          // centre frequency in MHz; 0xffff none
  uint16_t band_center;   // band centre frequency in MHz
  uint16_t link_chan_num; // per-link channel number (tells links of phy modes 14 and 15 apart)
  uint16_t band_center2;  // second centre frequency in MHz of the two-segment modes, 0 none
  uint32_t phy_mode;      // 0..15
  uint16_t rsvd1;
  uint16_t chan_flags;    // bit 2 DFS channel; bit 3 takes part in the power merge
  uint8_t tx_power;       // transmit power limit
  uint8_t reg_info[2];    // the host's regulatory power bytes, handed to the PHY as they stand
  uint8_t rsvd2;
};
static_assert(sizeof(resmgr_chan_rec) == 20, "channel record is 20 bytes");
static_assert(offsetof(resmgr_chan_rec, phy_mode) == 8 && offsetof(resmgr_chan_rec, chan_flags) == 14 &&
                  offsetof(resmgr_chan_rec, tx_power) == 16 && offsetof(resmgr_chan_rec, reg_info) == 17,
              "channel record fields at their places");
enum : uint16_t { RESMGR_CHAN_F_DFS = 1u << 2 };
enum : uint16_t { RESMGR_CHAN_NONE = 0xffff };
enum : uint32_t { RESMGR_PHY_MODE_WIDE_A = 14, RESMGR_PHY_MODE_WIDE_B = 15 };

// The owner's callbacks, in slot order (unused slots null). Slot 0 pauses
// the owner's traffic (arg, budget us, requester 6, done callback, block);
// slot 1 answers non-zero once paused; slot 2 resumes (arg, 6, 0, 0).
struct resmgr_link_cbs {
  int (*pause)(void* arg, uint32_t budget_us, uint32_t requester, void* done, void* block);
  uint32_t (*pause_done)(void* arg);
  int (*resume)(void* arg, uint32_t requester, void* cb, void* cb_arg);
  void* slot3;
  uint32_t (*smps_notify)(void* arg, uint32_t value, resmgr_link* link);
  void* slot5;
  void (*smps_request)(void* arg, uint32_t value, void* completion, uint32_t value2);
  uint32_t (*smps_query)(void* arg, uint32_t value, resmgr_link* link);
  uint32_t (*smps_consent)(void* arg, uint32_t value, resmgr_link* link);
  uint32_t (*dtim_rssi_ind)(void* arg, uint32_t value, resmgr_link* link);
  void (*dtim_rssi_reset)(void* arg, uint32_t value, resmgr_link* link);
  void* slot11;
  void (*brssi_thresholds)(void* arg, uint32_t value, resmgr_link* link);
  void* slot13;
};
static_assert(sizeof(resmgr_link_cbs) == 14 * sizeof(void*), "fourteen callback slots");
enum : uint32_t { RESMGR_LINK_REQUESTER = 6 };

// Link attributes, given to create and update.
enum : uint32_t {
  RESMGR_LINK_ATTR_CTS2S = 1u << 0,
  RESMGR_LINK_ATTR_NOT_HOME_A = 1u << 1,
  RESMGR_LINK_ATTR_NOT_HOME_B = 1u << 2,
  RESMGR_LINK_ATTR_SMPS_DTIM = 1u << 3,
  RESMGR_LINK_ATTR_CTS2S_B = 1u << 4,   // update only
  RESMGR_LINK_ATTR_NOT_HOME_C = 1u << 5,
  RESMGR_LINK_ATTR_PARK = 1u << 6,
  RESMGR_LINK_ATTR_PAUSED = 1u << 7,
};
// Update-mask bits: which attributes an update changes.
enum : uint32_t {
  RESMGR_LINK_UPD_CTS2S = 1u << 0,
  RESMGR_LINK_UPD_SMPS_DTIM = 1u << 1,
  RESMGR_LINK_UPD_LEAVE_TIME = 1u << 2,
  RESMGR_LINK_UPD_LATENCY = 1u << 3,
  RESMGR_LINK_UPD_CTS2S_B = 1u << 4,
  RESMGR_LINK_UPD_PARK = 1u << 5,
  RESMGR_LINK_UPD_CHAIN_LIMIT = 1u << 6,
};
struct resmgr_link_attrs {
  uint32_t attr;          // RESMGR_LINK_ATTR_*
  uint32_t status;        // bit 0 attribute status
  uint32_t leave_time;    // us: the pause budget the link needs when the MAC leaves
  uint32_t latency;       // us, 0 none
  const resmgr_chan_rec* chan;
  void* smps_pool;
  void* bcn_rx_pool;
  uint32_t update_mask;   // RESMGR_LINK_UPD_* (update only)
  uint8_t chain_limit;    // 0 or 0xff: no limit
};

// Link flags.
enum : uint32_t {
  RESMGR_LINK_F_PAUSED = 1u << 0,
  RESMGR_LINK_F_CTS2S = 1u << 1,
  RESMGR_LINK_F_NOT_HOME_A = 1u << 2,
  RESMGR_LINK_F_SMPS_DTIM = 1u << 3,
  RESMGR_LINK_F_CTS2S_B = 1u << 4,
  RESMGR_LINK_F_NOT_HOME_B = 1u << 5,
  RESMGR_LINK_F_NOT_HOME_C = 1u << 6,
  RESMGR_LINK_F_PARKED = 1u << 7,
  RESMGR_LINK_F_NOT_HOME = RESMGR_LINK_F_NOT_HOME_A | RESMGR_LINK_F_NOT_HOME_B | RESMGR_LINK_F_NOT_HOME_C,
};
struct resmgr_link {
  resmgr_link* next;          // next link on the same virtual channel
  const resmgr_chan_rec* chan;
  uint32_t latency;
  uintptr_t owner;
  resmgr_link_cbs cbs;
  void* cb_arg;
  uint32_t flags;             // RESMGR_LINK_F_*
  uint32_t flags2;            // bit 0 attribute status
  wlan_virtual_chan* vc;
  uint32_t leave_time;
  uint8_t chain_limit;
  uint8_t counted_wide;       // counted among its virtual channel's wide links
};

// Virtual-channel flags.
enum : uint16_t {
  WLAN_VC_F_HOME = 1u << 0,
  WLAN_VC_F_MEDIUM_RESERVED = 1u << 1,
  WLAN_VC_F_NEW = 1u << 2,
  WLAN_VC_F_LONG_PROT = 1u << 3,
  WLAN_VC_F_HOME_DEFERRED = 1u << 4,
  WLAN_VC_F_CHM_CHANGED = 1u << 5,          // the chainmask manager changed the masks
  WLAN_VC_F_CHAIN_BYTES_CHANGED = 1u << 6,  // ... or the per-chain bytes
};
// The chainmask manager's values of a virtual channel, the previous ones
// and the change directions (1 decrease, 2 increase, 0 same).
enum : uint8_t { WLAN_VC_CHM_SAME = 0, WLAN_VC_CHM_DEC = 1, WLAN_VC_CHM_INC = 2, WLAN_VC_CHAIN_BYTES = 6 };
struct wlan_vc_chm {
  uint8_t rx, tx, ss, bw, flag;
  uint8_t prev_rx, prev_tx, prev_ss, prev_bw, prev_flag;
  uint8_t dir_ss, dir_bw, dir_flag;
};
typedef void (*wlan_vc_cts2s_done_fn)(wlan_virtual_chan* vc, void* block, int32_t status);
typedef void (*wlan_vc_cfend_done_fn)(void* unused, uint32_t arg, int32_t status);
struct wlan_virtual_chan {
  uint8_t links;
  uint8_t not_home_links;
  uint8_t normal_links;
  uint8_t wide_links;
  // The chainmask manager's chain bytes of the channel's band: three
  // per-chain bytes, the mask, and the chain-limited receive and transmit pair.
  uint8_t chain_bytes[WLAN_VC_CHAIN_BYTES];
  uint16_t cts2s_duration;
  uint16_t flags;               // WLAN_VC_F_*
  uint32_t leave_time;
  uint32_t cts2s_time;
  uint32_t latency_req;
  uint32_t latency_cfg;
  uint32_t latency;
  uint32_t quota;
  uint32_t quota_override;
  void* smps;
  void* bcn_rx;
  void* smps_pool;              // where the SMPS handle came from (the home link's)
  void* bcn_rx_pool;            // where the beacon-receive record came from
  resmgr_link* cts2s_link;
  wlan_vc_cts2s_done_fn cts2s_done;
  void* cts2s_block;
  wlan_vc_cfend_done_fn cfend_done;
  uint32_t cfend_arg;
  cmnos_timer cts2s_timer;
  cmnos_timer cfend_timer;
  int32_t cts2s_status;
  resmgr_vcm_instance* instance;
  wlan_virtual_chan* next;
  resmgr_chan_rec chan;
  resmgr_link* link_head;
  resmgr_link** link_tail;
  uint8_t chain_masks[11];
  resmgr_link* id_link;
  uint8_t chain_limit;
  uint8_t link_rx_mask, link_tx_mask;
  wlan_vc_chm chm;
};

struct resmgr_vcm_ctxt;
struct resmgr_vcm_instance {
  uint8_t home_count;
  uint8_t flags;              // bit 0 the two-home-channel clock vote is held
  uint8_t vc_count;
  wlan_virtual_chan* cur_vc;
  wlan_virtual_chan* vc_head;
  wlan_virtual_chan** vc_tail;
  resmgr_ctxt* resmgr;
  resmgr_vcm_ctxt* vcm;
  wal_pdev* mac;
  uint8_t mac_id;             // the MAC index in the device
};
enum : uint32_t { RESMGR_VCM_VCS_PER_MAC = 5, RESMGR_VCM_EXTRA_LINKS = 5, RESMGR_MAX_HOME_CHANS = 2 };
struct resmgr_vcm_ctxt {
  resmgr_vcm_instance* instance[2];
  pool_ctxt* link_pool;
  pool_ctxt* vc_pool;
  resmgr_ctxt* resmgr;
};

// A home channel as the lists give it: channel and per-link channel number.
struct resmgr_home_chan {
  uint16_t chan;
  uint16_t link_chan_num;
};

// ---- the virtual-channel manager and links -------------------------------------------------
resmgr_vcm_ctxt* resmgr_vcm_init(wlan_dev* dev, uint32_t max_vdevs, resmgr_ctxt* resmgr);
// Opens a link on the attributes' channel (on the MAC that serves it).
resmgr_link* resmgr_create_link(resmgr_ctxt* resmgr, uintptr_t owner, const resmgr_link_cbs* cbs, void* cb_arg,
                                const resmgr_link_attrs* attrs);
void resmgr_delete_link(resmgr_ctxt* resmgr, resmgr_link* link);
void resmgr_update_link(resmgr_ctxt* resmgr, resmgr_link* link, const resmgr_link_attrs* attrs);
void resmgr_update_link_attribute_status(resmgr_ctxt* resmgr, resmgr_link* link);
// The home channels of a MAC (out holds 2), in list order; their number.
uint32_t resmgr_get_home_channels(resmgr_ctxt* resmgr, wal_pdev* mac, resmgr_home_chan* out);
// The virtual channel on the MAC that serves `rec`'s channel, or none.
wlan_virtual_chan* resmgr_vcm_find_virtual_chan(resmgr_ctxt* resmgr, const resmgr_home_chan* rec);
// Whether a home link on `chan` fits its MAC: false when the channel would
// be a third home channel there. `moving` is a link that leaves its own
// channel for it (its home channel is given up), or none. `link_chan_num`
// is the link's per-link number (the wide modes', 0 none): a home channel
// of the same frequency serves the link only when the numbers agree, as
// the link's virtual channel is then looked up.
bool resmgr_vcm_home_link_fits(resmgr_ctxt* resmgr, uint16_t chan, const resmgr_link* moving,
                               uint16_t link_chan_num = 0);
// The vdev-pause callbacks a link holds (slots 0 to 2), set after the link is made.
void resmgr_link_set_vdev_ops(resmgr_ctxt* resmgr, resmgr_link* link, const resmgr_link_cbs* cbs);
// A link parameter from the vdev (wlan_vdev_set_link_param): type 64 is the
// link's chain limit, re-arbitrated at once; other types are logged.
void resmgr_link_set_param(resmgr_link* link, uint32_t type, uint32_t value);

// ---- virtual channels ---------------------------------------------------------------------
wlan_virtual_chan* wlan_virtual_chan_is_chan_matched(resmgr_vcm_instance* inst, const resmgr_home_chan* rec);
wlan_virtual_chan* wlan_virtual_chan_find_chan_for_link(resmgr_vcm_instance* inst, resmgr_link* link,
                                                        const resmgr_link_attrs* attrs);
void wlan_virtual_chan_free(resmgr_vcm_instance* inst, resmgr_link* link);
void wlan_virtual_chan_update_cur_vc(resmgr_vcm_instance* inst, const resmgr_home_chan* rec);
uint32_t wlan_virtual_chan_get_home_chans(resmgr_vcm_instance* inst, resmgr_home_chan* out);
void cts2s_timer_hdlr(cmnos_timer* timer, void* vc);
void cfend_timer_hdlr(cmnos_timer* timer, void* vc);
// Transmit completions of the channel manager's frames, by the virtual
// channel's key (channel | per-link channel number << 16).
void wlan_virtual_chan_cts2s_tx_complete(resmgr_ctxt* resmgr, uint32_t key, int32_t status);
void wlan_virtual_chan_cfend_tx_complete(resmgr_ctxt* resmgr, uint32_t key, int32_t status);
// SMPS fan-out over the links of a virtual channel.
uint32_t wlan_virtual_chan_smps_notify_all(wlan_virtual_chan* vc, uint32_t value);
void wlan_virtual_chan_smps_request_all(wlan_virtual_chan* vc, uint32_t value, uint32_t value2);
uint32_t wlan_virtual_chan_smps_query_all(wlan_virtual_chan* vc, uint32_t value);
uint32_t wlan_virtual_chan_smps_all_agree(wlan_virtual_chan* vc, uint32_t value);
uint32_t wlan_virtual_chan_smps_get_dtim_rssi_ind(wlan_virtual_chan* vc, uint32_t value);
// With an SMPS handle: marks its DTIM indication reset, then calls the
// DTIM-RSSI reset callback (arg, 1, link) of every link with attribute
// status and the SMPS DTIM-RSSI flag.
void wlan_virtual_chan_smps_reset_dtim_rssi_ind(wlan_virtual_chan* vc);
// Takes the channel's SMPS handle from `smps_pool` (an OS pool); none left is fatal.
void wlan_virtual_chan_set_smps_handle(wlan_virtual_chan* vc, void* smps_pool);

// Operations on the MAC's current virtual channel (nothing without one or
// without its SMPS handle); a MAC without a virtual-channel manager
// instance is fatal.
void wlan_virtual_chan_enable_stats(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t value);
void wlan_virtual_chan_set_reset_brssi_thresholds(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t value);
void wlan_virtual_chan_resume_smps_on_cur_chan(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t value);
void wlan_virtual_chan_register_beacon_rx(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t value);
// The current virtual channel's DTIM RSSI indication (1 without one), and its reset.
uint32_t wlan_virtual_chan_get_dtim_rx_rssi_indication_for_cur_virtual_chan(resmgr_ctxt* resmgr, wal_pdev* mac);
void wlan_virtual_chan_reset_dtim_rx_rssi_indication_for_cur_virtual_chan(resmgr_ctxt* resmgr, wal_pdev* mac);

// Per-link chain limits: the virtual channel's link masks (0xff none)
// ANDed into a 9-byte chain-mask request (byte 0 the transmit mask, bytes 1
// to 8 receive masks) or into channel parameters' chain masks. A missing
// virtual channel or a receive link mask of 0 is fatal.
void wlan_virtual_chan_get_per_link_chan_num(const wlan_virtual_chan* vc, uint8_t req[9]);
// The arbiter that merges the links' requirements into the virtual channel
// (reason 0 a link attached, 1 detached or its status set).
void wlan_virtual_chan_arbitrate_chan_params(resmgr_vcm_instance* inst, wlan_virtual_chan* vc, uint32_t reason);
// Whether links of phy modes `a` (merged so far) and `b` can share a
// virtual channel (modes above 15 cannot).
bool wlan_virtual_chan_phy_modes_merge(uint32_t a, uint32_t b);
// Moves at a hardware-mode change: every virtual channel of `from` (two
// MACs to one), or those below 3000 MHz (one MAC to two), go to the end of
// `to`'s list with their home state; a moved current channel becomes `to`'s
// current one unless it has one.
enum : uint32_t { RESMGR_LOW_BAND_MAX_MHZ = 3000 };
void wlan_virtual_chan_transition_all(resmgr_vcm_instance* from, resmgr_vcm_instance* to);
void wlan_virtual_chan_transition_band_specific(resmgr_vcm_instance* from, resmgr_vcm_instance* to);
