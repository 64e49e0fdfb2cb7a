// Vdev slots of the device and the per-vdev notification list.
//
// Every feature module that keeps per-vdev state learns of vdev changes
// through the vdev's list of (handler, context) entries, which the vdev and
// peer code calls synchronously at each change. Entries come from the
// device's notification pool (40 per configured vdev).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/obj/wlan_vdev_keepalive.h"
#include "wlan/device/obj/wlan_vdev_pause.h"
#include "wlan/device/obj/wlan_vdev_schedule.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_pdev_event;
struct wal_vdev;
struct resmgr_link;
struct wlan_roam_vdev;
struct ocs_ch_req;

// The event record a handler gets; lives on the sender's stack.
struct wlan_vdev_event {
  uint32_t code;
  uint32_t arg;
  uint32_t arg2;
};
enum : uint32_t {
  WLAN_VDEV_EV_START = 0, WLAN_VDEV_EV_UP = 1, WLAN_VDEV_EV_DOWN = 2, WLAN_VDEV_EV_STOP = 3,
  WLAN_VDEV_EV_PEER_CREATE = 4, WLAN_VDEV_EV_PEER_ASSOC = 5, WLAN_VDEV_EV_PEER_CHANGE = 6,
  WLAN_VDEV_EV_PEER_FREE = 7, WLAN_VDEV_EV_PAUSE = 8, WLAN_VDEV_EV_CHAN_LOST = 9, WLAN_VDEV_EV_CHAN_BACK = 10,
  WLAN_VDEV_EV_CHAN_REQ = 11, WLAN_VDEV_EV_CHAN_REQ_END = 12, WLAN_VDEV_EV_PEER_FLAG30 = 13,
  WLAN_VDEV_EV_STA_PS_ENTER = 14, WLAN_VDEV_EV_STA_PS_LEAVE = 15, WLAN_VDEV_EV_PEER_INACTIVE = 17,
  WLAN_VDEV_EV_MIGRATE_BEGIN = 18, WLAN_VDEV_EV_MIGRATE_END = 19, WLAN_VDEV_EV_VENDOR_IE_A = 20,
  WLAN_VDEV_EV_VENDOR_IE_B = 21,
};

typedef void (*wlan_vdev_notif_handler)(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);

// A notification entry (12 bytes on the 32-bit target).
struct wlan_vdev_notif_entry {
  wlan_vdev_notif_entry* next;
  wlan_vdev_notif_handler handler;
  void* ctx;
};

// Internal vdev types (the host's numbering is mapped by the create command).
enum : uint8_t {
  WLAN_VDEV_TYPE_IBSS = 0, WLAN_VDEV_TYPE_STA = 1, WLAN_VDEV_TYPE_AP = 2, WLAN_VDEV_TYPE_MONITOR = 3,
  WLAN_VDEV_TYPE_NAN = 4, WLAN_VDEV_TYPE_NDI = 6, WLAN_VDEV_TYPE_MAX = 6,
};
// Subtypes the vdev code tests.
enum : uint8_t {
  WLAN_VDEV_SUBTYPE_NONE = 0, WLAN_VDEV_SUBTYPE_P2P_DEV = 1, WLAN_VDEV_SUBTYPE_P2P_CLI = 2,
  WLAN_VDEV_SUBTYPE_P2P_GO = 3, WLAN_VDEV_SUBTYPE_NO_BMISS = 4,
};
// State flags.
enum : uint16_t {
  WLAN_VDEV_ST_UP = 1u << 0, WLAN_VDEV_ST_STARTED = 1u << 1, WLAN_VDEV_ST_CHAN_LOST = 1u << 2,
  WLAN_VDEV_ST_FREE = 1u << 4, WLAN_VDEV_ST_P43 = 1u << 5, WLAN_VDEV_ST_RESTART = 1u << 9,
  WLAN_VDEV_ST_CHREQ_AT_UP = 1u << 10, WLAN_VDEV_ST_P26 = 1u << 11, WLAN_VDEV_ST_GRANTED = 1u << 12,
  WLAN_VDEV_ST_RESET_MASK = 0x0f | 0x80 | 0x100 | 0x800,   // bits 0-3, 7, 8, 11
};
// Flag word two.
enum : uint32_t {
  WLAN_VDEV_F2_SSID_HIDDEN = 1u << 0, WLAN_VDEV_F2_CRIT_STATE = wlan_vdev_crit_flag_word::crit_state,
  WLAN_VDEV_F2_CRIT_REQUESTED = 0x4u, WLAN_VDEV_F2_CRIT_GRANTED = 0x8u,
  WLAN_VDEV_F2_UP_NOTIFIED = 1u << 8, WLAN_VDEV_F2_STOP_PENDING = 1u << 13, WLAN_VDEV_F2_HOST_DOWN = 1u << 14,
  WLAN_VDEV_F2_STOP_IN_PROGRESS = 1u << 15, WLAN_VDEV_F2_DELETE_PENDING = 1u << 19,
  WLAN_VDEV_F2_QUIET_MODE = 1u << 20,  // the MAC is in quiet mode for this access point's quiet period
  WLAN_VDEV_F2_CHAN_FLAG1 = 1u << 21, WLAN_VDEV_F2_CHAN_FLAG0 = 1u << 22, WLAN_VDEV_F2_ANT_WAIT = wlan_vdev_crit_flag_word::start_deferred,
  WLAN_VDEV_F2_RESMGR_WAIT = wlan_vdev_crit_flag_word::crit_ch_wait, WLAN_VDEV_F2_DELETE_CONFIRMED = 1u << 28, WLAN_VDEV_F2_P108 = 1u << 29,
  WLAN_VDEV_F2_HOST_WMM = 1u << 30,  // the host gave WMM parameters
  WLAN_VDEV_F2_START_IN_PROGRESS = 1u << 31,
  WLAN_VDEV_F2_RESET_MASK = (1u << 8) | (1u << 11) | (1u << 12),
};
// The scan capability word.
enum : uint32_t { WLAN_VDEV_SCAN_CAP_FILS = 1u << 29 };
// Flag word three: bits 5-12 the critical-channel request id (0xff none).
enum : uint32_t { WLAN_VDEV_F3_FLAGS_BIT3 = 1u << 0, WLAN_VDEV_F3_CRIT_ID = 0xffu << 5 };
// Flag half-word four.
enum : uint16_t {
  WLAN_VDEV_F4_STA_PS = 1u << 0, WLAN_VDEV_F4_P113 = 1u << 1, WLAN_VDEV_F4_MGMT_24 = 1u << 2,
  WLAN_VDEV_F4_MGMT_1_2 = 1u << 3,
  WLAN_VDEV_F4_MGMT_7 = 1u << 4, WLAN_VDEV_F4_MGMT_10 = 1u << 5, WLAN_VDEV_F4_STAID = 1u << 15,
  WLAN_VDEV_F4_CREATE_KEEP = 0x40ff,
};
// The start completion's 16-bit flags.
enum : uint16_t {
  WLAN_VDEV_CF_REL_A = wlan_vdev_crit_flags::release_a, WLAN_VDEV_CF_REL_B = wlan_vdev_crit_flags::release_b,
  WLAN_VDEV_CF_RESTART = wlan_vdev_crit_flags::restart, WLAN_VDEV_CF_POST_UP = wlan_vdev_crit_flags::post_up_pending,
  WLAN_VDEV_CF_START_RESPONDED = wlan_vdev_crit_flags::start_responded,
};

// The channel record of a started vdev: the host's channel and, at up,
// the BSS it joined.
struct wlan_vdev_chan {
  uint16_t mhz;
  uint16_t band_center1;
  uint16_t band_center2;
  uint32_t phy_mode;
  uint8_t reg_a;
  uint8_t reg_b;
  uint16_t flags;
  uint8_t power;
  uint8_t bssid[6];
  uint32_t aid;
  uint16_t bintval;
  // From the BSS's beacons (beacon tracking): DTIM period, the access
  // point's last timestamp, and the next wake time programmed (us).
  uint8_t dtim_period;
  uint64_t bcn_tstamp;
  uint64_t next_wake;
};
// Channel flags.
enum : uint16_t {
  WLAN_CHAN_F_HT40P = 0x1, WLAN_CHAN_F_HT40M = 0x2, WLAN_CHAN_F_RADAR = 0x4, WLAN_CHAN_F_8 = 0x8,
  WLAN_CHAN_F_RADAR_AP = 0x30, WLAN_CHAN_F_RADAR_AP_ACTIVE = 0x20, WLAN_CHAN_F_100 = 0x100,
};

// An off-channel limit: flags (bit 0 enabled), longest time away, rest time.
struct wlan_vdev_offchan_limit {
  uint32_t flags, max_time, rest_time;
};

// The elements the firmware puts into frames it builds itself: the body
// of each stored element (its length byte 0 when none is stored), and the
// vendor elements that roaming hands over.
enum : uint32_t {
  WLAN_IE_CAP_127 = 11, WLAN_IE_CAP_59 = 63, WLAN_IE_CAP_36 = 95, WLAN_IE_LEN_33 = 2, WLAN_IE_LEN_70 = 5,
  WLAN_IE_CAP_HT = 31, WLAN_IE_CAP_244 = 16, WLAN_IE_CAP_255 = 99,
  WLAN_IE_VENDOR_TSPEC_BYTES = 252, WLAN_IE_VENDOR_CCX_LEN = 5, WLAN_IE_VENDOR_MBO_MAX = 100,
};
struct wlan_vdev_ies {
  uint8_t len127, e127[WLAN_IE_CAP_127];
  uint8_t len59, e59[WLAN_IE_CAP_59];
  uint8_t len36, e36[WLAN_IE_CAP_36];
  uint8_t len33, e33[WLAN_IE_LEN_33];
  uint8_t len70, e70[WLAN_IE_LEN_70];
  uint8_t len45[2], e45[2][WLAN_IE_CAP_HT];     // by band: 0 2.4 GHz, 1 5 GHz
  uint8_t len191[2], e191[2][WLAN_IE_CAP_HT];
  uint8_t len244, e244[WLAN_IE_CAP_244];
  uint8_t len255, e255[WLAN_IE_CAP_255];
  uint16_t tspec_len;                            // 00 50 F2 02 subtype 2 elements, whole
  uint8_t tspec[WLAN_IE_VENDOR_TSPEC_BYTES];
  uint8_t ccx_len, ccx[WLAN_IE_VENDOR_CCX_LEN];  // 00 40 96 03 body
  uint8_t mbo_len, mbo[WLAN_IE_VENDOR_MBO_MAX];  // 50 6F 9A 16 body
};

// The probe spoofing settings of a vdev (WMI 0x3006).
enum : uint8_t { WLAN_VDEV_SCAN_REFUSE = 1u << 3 };
struct wlan_vdev_scan_spoof {
  uint32_t oui;                  // 24 bits
  uint32_t flags;
  uint8_t allowed_ie[32];        // one bit per element id
  uint32_t num_vendor_ouis;      // at most 32
  uint8_t vendor_ouis[32][8];    // bytes 4-7: the OUI and type as in a vendor element
};

// The BSS-transition request being answered, shared with the neighbor
// report cache (wlan_btm_offload.cpp, wlan_11k_offload.cpp): cleared at each
// request and each report.
enum : uint32_t { WLAN_BTM_MAX_CANDIDATES = 8 };
struct wlan_btm_candidate {
  uint8_t bssid[6];
  uint8_t chan;
  uint8_t pref;
};
struct wlan_btm_req_rec {
  uint8_t cand_count;                // at most 8
  uint8_t max_pref;
  uint64_t nbr_rpt_time_ms;          // time of the last neighbor report
  uint8_t mode;
  uint32_t disassoc_timer;           // beacon intervals; later ms
  uint8_t mbo_cell_pref;
  uint32_t mbo_retry_delay;          // s; later ms
  uint8_t mbo_reason;
  uint8_t mbo_present;
  uint8_t term_tsf[8];
  uint16_t term_duration;            // minutes
  uint32_t validity;                 // beacon intervals; later ms
  uint32_t term_end;                 // ms
  wlan_btm_candidate cand[WLAN_BTM_MAX_CANDIDATES];
};

// One vdev slot (fields in the order of the record; the feature modules'
// own fields land with them).
struct wlan_vdev {
  uint8_t type;
  uint8_t subtype;
  uint8_t id;
  uint8_t mac_addr[6];
  uint8_t peer_rows;
  uint8_t sta_flag_byte;
  void* bss_peer;
  void* peer_table;
  wlan_vdev_chan* chan;
  uint16_t nan_word;
  uint16_t state_flags;
  uint16_t bintval;                  // beacon parameters: interval
  uint8_t dtim;
  void* rc_ctx;
  wlan_dev* dev;
  wal_vdev* wal;
  void* self_peers[2];
  void* pm_req;                      // device PM requester (id 8)
  void* sta_pm_req;                  // station PM requester (id 13)
  wlan_roam_vdev* roam_ctx;          // station of subtype 0 with the roaming module, else null
  uint8_t roam_peer_flag31;          // bit 31 of the BSS peer's flags at peer assoc (roaming stations)
  uint64_t data_pass_up_us;          // when the offload manager last passed a unicast data frame up ("WLAN BE")
  uint32_t data_rx_eth_cast[3];      // Ethernet frames the offload manager classified: unicast, multicast,
                                     // broadcast ("WLAN BE")
  struct wlan_mlme_ctx* mlme;        // the device's MLME context, copied at attach
  wlan_vdev_notif_entry* notif_head;
  wlan_vdev_notif_entry** notif_tail;  // link of the last entry, or &notif_head
  uint32_t pause_bitmap;
  resmgr_link* link;
  uint16_t inact_a, inact_b;
  int16_t inact_c;
  uint8_t ka_method;
  uint32_t up_cmds;
  uint32_t ka_interval;
  uint8_t down_cmds;
  uint32_t create_time;
  uint32_t sta_bcn_time;
  uint32_t flags2;
  uint32_t flags3;
  cmnos_timer start_timer;           // bounds a start the host is waiting on
  uint32_t ssid_len;
  uint8_t ssid[32];
  uint16_t flags4;
  uint8_t mac_id;
  uint8_t pref_rx, pref_tx;
  uint32_t start_requestor;
  uint32_t start_flag;
  uint32_t pending_resp;
  uint8_t own_start_answer;          // the MLME's own start (requestor 5) is answered, to its sequence
  void* smps;                        // the vdev's SMPS instance (station, access point, IBSS)
  void* twt;                         // a station's TWT context
  struct wlan_ps_ap_vdev_instance* ps_ap;  // the vdev's access-point power-save instance
  void* pps;                         // a station's partial power-save record
  // The start waits for the resource manager (flag word two bit 27): what resumes it.
  void (*ocs_resume)(wlan_vdev* vdev);
  void* ocs_resume_ctx;
  uint32_t delete_deferred;
  // The create failed after the lower-MAC vdev existed: the slot goes back
  // through the delete path, and the host hears no delete response.
  uint8_t create_refused;
  // Start completion.
  ocs_ch_req* crit_ch_req;
  uint16_t crit_flags;
  uint16_t max_tx_power_half;
  uint32_t chain_mask;               // the MAC's transmit chains, read at the channel request
  uint8_t ant_granted;               // holds a 5 GHz antenna grant
  uint8_t start_answer_tries;
  // Values of vdev parameters the vdev keeps.
  uint8_t byte49;                    // created as 10
  uint8_t feature_byte;              // parameters 125 (bit 0) and 129 (bit 1)
  uint8_t nan_state;                 // parameters 156 (bit 0) and 163 (bit 1)
  uint8_t p2p_byte;                  // parameter 110 (bit 1)
  uint8_t corner_flag;               // the voltage corner's access-point flag byte
  uint8_t conn_byte;                 // 3 after a host up
  uint8_t kickout_state;             // set when the host was told of a kick-out
  uint8_t chain_limit[2];            // parameter 117
  // What the vdev needs of its MAC, read by the DBS manager's vdev pass:
  // receive chains (0: no need) and a band capability of the MAC (non-zero:
  // needed; the MAC's two capability bits of the vdev's band).
  uint8_t rx_chain_need;
  uint8_t needs_cap;
  uint16_t half151;                  // parameters 151 (bits 0-10) and 155 (bits 11-15)
  uint32_t word60;
  uint32_t field109;
  // Radio and traffic configuration from the host.
  uint32_t wmm_ac[4][6];             // per category: CW min, CW max, AIFS, TXOP, ACM, no-ack
  wlan_vdev_offchan_limit offchan[2];  // off-channel limit records (0: the host's)
  wlan_vdev_offchan_limit offchan_combined;
  uint32_t filter_words[4];          // the host's receive filter: operation, flag bits
  // Peers (wlan_peer.cpp, wlan_peer_cmd.cpp).
  uint8_t assoc_sta_count;           // associated stations of an access point
  // Keepalive, stored elements and reports (wlan_vdev_ka_ie.cpp).
  cmnos_timer ka_timer;              // expiry sends the keepalive frames
  uint8_t ka_ipv4[8];                // methods 2 and 4: two IPv4 addresses
  uint8_t ka_mac[6];                 // and a MAC address
  wlan_vdev_ies ies;
  uint64_t tsf_reported;             // the last TSF report and the platform time with it
  uint64_t tsf_report_time;
  // The beacon offload's context of a vdev whose beacons the firmware
  // builds from the host's template (null: the host sends the beacons).
  struct beacon_tx_offload_ctxt* bcn_tx_offload;
  // Set by every template command of the beacon offload; the transmit-rate
  // flags of its beacons and of its 2.4 GHz probe responses.
  uint8_t bcn_tmpl_rcvd;
  uint8_t bcn_rate_flag;
  uint8_t prb_rate_flag;
  // Beacon-miss offload (wlan_bmiss.cpp) and the beacon statistics it keeps.
  struct wlan_bmiss_offload_ctx* bmiss;
  uint32_t bcn_count;                // saturates at 255
  uint32_t bcn_missed;               // saturates at 255
  uint32_t bcn_miss_hist[8];         // bit 0 of word 0 the newest, 1 = missed
  // Vdev helpers, own beacons and the beacon-RSSI monitor (wlan_vdev_misc.cpp).
  wlan_vdev_misc misc;
  // Pause and unpause (wlan_vdev_pause.cpp), keepalive (wlan_vdev_keepalive.cpp).
  wlan_vdev_pause_state pz;
  wlan_vdev_ka_state ka;
  // Traffic monitor (wlan_traffic_mon.cpp): the vdev's context, from create to delete.
  struct wlan_traffic_mon_vdev_ctx* traffic_mon;
  // The OBSS scan offload's configuration of the vdev (wlan_obss_scan_offload.cpp), or null.
  void* obss_cfg;
  // Management sequence counter of the frames the firmware builds (11 bits
  // used), read and advanced by the frame builders on the vdev's thread.
  uint16_t mgmt_seq;
  // Scans: the refusal flag (bit 3: every scan request of the vdev is
  // refused), the OCE feature byte (1 or 8 when OCE is on) and the probe
  // spoofing settings of WMI 0x3006, applied to the vdev's later scans.
  uint8_t scan_flags;
  uint8_t oce_byte;
  // Scan capability word (bit 29, WLAN_VDEV_SCAN_CAP_FILS: probe requests
  // carry the FILS request parameters with the channel's maximum time) and
  // the time in ms that maximum channel time keeps in hand.
  uint32_t scan_caps;
  uint16_t fils_ch_time_margin;
  wlan_vdev_scan_spoof scan_spoof;
  // MBO and OCE off for the connection (set by the MLME at reassociation).
  uint8_t mbo_oce_disabled;
  // WMM-AC: the TSPECs a reassociation request offers (two 64-byte slots,
  // laid out by the MLME), their count and the dialog-token counter.
  uint8_t wmmac_ts_count;
  uint8_t wmmac_dialog_token;
  uint8_t wmmac_ts[2][64];
  // Protected management frames of a station (wlan_pmf_offload.cpp): its context, from create to delete.
  struct wlan_pmf_offload_ctx* pmf;
  // Reliable multicast (wlan_rmc.cpp): the vdev's context, from its attach to the vdev's delete, or null.
  struct wlan_rmc_vdev_ctx* rmc;
  // TDLS of a station (wlan_tdls.cpp): its instance while the host has TDLS enabled, or null.
  struct wlan_tdls_instance* tdls;
  // Packet filter offload of a station (wlan_pktFilter_offload.cpp): its context, from create to delete.
  struct wlan_pkt_filter_vdev_ctx* pkt_filter;
  // BSS-transition offload (wlan_btm_offload.cpp) and neighbor-report offload
  // (wlan_11k_offload.cpp): their contexts, whether roaming allows the
  // neighbor-report offload on this connection, and the shared record.
  struct wlan_btm_ofld_ctx* btm;
  struct wlan_11k_ofld_ctx* nbr11k;
  uint8_t nbr_ofld_allowed;
  wlan_btm_req_rec btm_req;
  // Beacon tracking (wlan_beacon.cpp): the context, from create to delete;
  // the filtered offset of beacons in their interval (us) with its weight
  // (1/65536), and the beacons counted since the last diagnostic record.
  struct wlan_beacon_ctx* bcn;
  uint32_t bcn_offset_filt;
  uint16_t bcn_filt_weight;
  uint16_t bcn_rx_count;
  // Saved keys (wlan_key_mgmt.cpp): the WEP and group keys installed, in
  // the order first installed, until the vdev's deletion; the cipher code of
  // the last group key.
  struct keymgmt_key_entry* key_list;
  struct keymgmt_key_entry* key_list_tail;
  uint8_t group_cipher;
};


// Whether the slot is free.
// (Read atomically: the delete confirmation frees the slot on the pdev's
// pause thread while "WLAN RT" counts the MAC's vdevs.)
inline bool wlan_vdev_is_free(const wlan_vdev* v) {
  return (__atomic_load_n(&v->state_flags, __ATOMIC_RELAXED) & WLAN_VDEV_ST_FREE) != 0;
}
// Whether `v` names an allocated slot.
inline bool wlan_vdev_in_use(const wlan_vdev* v) { return v && !wlan_vdev_is_free(v); }
// Whether `v` names an allocated slot whose vdev is started.
inline bool wlan_vdev_in_use_started(const wlan_vdev* v) {
  return wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_STARTED);
}

enum : int { WLAN_VDEV_NOTIF_OK = 0, WLAN_VDEV_NOTIF_ABSENT = 10, WLAN_VDEV_NOTIF_DUPLICATE = 11 };

// Appends (handler, ctx); 0, or 11 when the pair is already registered
// (nothing changes). An empty entry pool is a fatal assert.
int wlan_vdev_register_notif_handler(wlan_vdev* vdev, wlan_vdev_notif_handler h, void* ctx);
// Removes (handler, ctx); 0, or 10 when the pair is not registered.
int wlan_vdev_unregister_notif_handler(wlan_vdev* vdev, wlan_vdev_notif_handler h, void* ctx);
// Calls every handler in registration order; a handler may remove its own entry.
void wlan_vdev_deliver_notif(wlan_vdev* vdev, wlan_vdev_event* ev);

// The two notification pools and one free slot per device vdev; 0, or -1
// when an allocation sized by the vdev count failed.
int wlan_vdev_slots_init(wlan_dev* dev);
// Diag log packet 0x1942 of a received frame: {kind, MAC id + 1, channel
// number, RSSI, frame-control byte 0 (subtype and kind), vdev id, u16 logged
// length} after the 12-byte log header, then at most 748 bytes of the frame.
enum : uint32_t { WLAN_MGMT_DIAG_LOG_RX_FRAME = 0x1942, WLAN_MGMT_DIAG_KIND_RX = 1 };

// ---- what the device-wide commands and the thermal manager read of the vdevs ----
// One vdev as seen from its MAC: the beacon timing is the time to the next
// target beacon (access point and group owner: next TBTT less the vdev's
// TSF; station and P2P client: the time to the next TBTT for its interval).
struct wlan_vdev_pdev_view {
  wlan_vdev* vdev;
  uint8_t id, type, subtype, mac_id;
  uint8_t started, up;
  uint32_t next_tbtt_us;
};
// The view of slot `i` (slot order); false for a free slot or one beyond
// the device's vdevs.
bool wlan_vdev_pdev_view_get(wlan_dev* dev, uint32_t i, wlan_vdev_pdev_view* out);
// Pauses (1) or releases (0) the transmit queues of every peer of the vdev
// that is not being deleted, for `module` and the TIDs of `tid_mask`.
void wlan_vdev_pause_peers(wlan_vdev* vdev, uint32_t module, uint32_t tid_mask, uint32_t pause);
// ---- slots and lifecycle (wlan_vdev.cpp) ----------------------------------------------
enum : uint32_t {
  WLAN_VDEV_SC_STOP = 0, WLAN_VDEV_SC_DOWN = 1, WLAN_VDEV_SC_DELETE = 2, WLAN_VDEV_SC_CREATE = 3,
  WLAN_VDEV_SC_UP = 4, WLAN_VDEV_SC_START = 5,
  WLAN_THREAD_MSG_VDEV_STATE_CHANGE = 8,
  WLAN_THREAD_MSG_VDEV_DELETE_CONF = 39,
  // The offload thread: the one that parks during a state change (67) and
  // runs the delete completion's first pass (8).
  WLAN_VDEV_OFFLOAD_THREAD = 1,  // "WLAN BE"
};
// The slot of `id`, or null for an id at or above the device vdev count
// (the caller refuses such a command; the slot may be free).
wlan_vdev* wlan_vdev_find_vdev(wlan_dev* dev, uint32_t id);
// The create's refusal when the lower MAC has no self peer for the vdev.
constexpr int WLAN_VDEV_ATTACH_NO_SELF_PEER = -2;
// The MAC that serves `mhz` (0 or 1).
uint32_t wlan_vdev_chan_to_mac(wlan_vdev* vdev, uint32_t mhz);
// The number of the device's started vdevs.
int wlan_pdev_get_up_vdev_count(wlan_dev* dev);
// The allocated vdev with MAC address `mac`, or null.
wlan_vdev* wlan_find_vdev_by_mac(wlan_dev* dev, const uint8_t* mac);
// The allocated vdev that owns lower-MAC vdev `wal`, or null.
wlan_vdev* wlan_vdev_wal_vdev_to_vdev(const wal_vdev* wal);
// Link parameters of the vdev's resource-manager link: the resource manager
// registers its setter (link, parameter type, value) at its init. Type 64,
// set by wlan_vdev_set_link_param, is the link's chain limit (the green
// AP's silent chains: 1, or 0 for none). Nothing without a link or setter.
typedef void (*wlan_vdev_link_param_fn)(resmgr_link* link, uint32_t type, uint32_t value);
void wlan_vdev_link_param_register(wlan_vdev_link_param_fn fn);
enum : uint32_t { WLAN_VDEV_LINK_PARAM_CHAIN_LIMIT = 64 };
void wlan_vdev_set_link_param(wlan_vdev* vdev, uint32_t value);
// Events of the station power-save instance.
enum : uint32_t {
  WLAN_VDEV_STA_PS_SLEEP = 0, WLAN_VDEV_STA_PS_WAKE = 1, WLAN_VDEV_STA_PS_AWAKE_END = 2,
  WLAN_VDEV_STA_PS_AWAKE_BEGIN = 3, WLAN_VDEV_STA_PS_ENTER = 4, WLAN_VDEV_STA_PS_LEAVE = 5,
};
// Whether a peer-table row other than the vdev's own peers names the vdev.
bool wlan_vdev_has_live_peers(wlan_vdev* vdev);
void wlan_vdev_history_record(wlan_dev* dev, uint32_t op, wlan_vdev* vdev, uint8_t mac_id);
// The thread index of the vdev's MAC ("WLAN TAC0" or "WLAN TAC1").
uint32_t wlan_vdev_mac_thread(const wlan_vdev* vdev);
// The lock the command path and the delete completion share.
void wlan_vdev_lock(void);
void wlan_vdev_unlock(void);
// The WMI view of the vdev (the simple events).
void wlan_vdev_simple_event(wlan_vdev* vdev, uint32_t event_id, uint32_t tag);

// ---- start, up, down, stop (wlan_vdev_start.cpp) ---------------------------------------
enum : uint32_t {
  WLAN_VDEV_REQUESTOR_HOST = 0,
  WLAN_VDEV_REQUESTOR_RESTART = 5,
  WLAN_VDEV_START_STATUS_OK = 0,
  WLAN_VDEV_START_STATUS_REFUSED = 0xffffffff,
  WLAN_VDEV_START_ANSWER_US = 2000000,   // a start unanswered this long is refused
  WLAN_VDEV_START_ANSWER_TRIES = 8,
};
// Copies the 28-byte channel TLV the host sent.
struct wlan_vdev_chan_tlv {
  uint32_t mhz, band_center1, band_center2, info, reg1, reg2;
};
// Asks the resource manager whether a calibration or hardware-mode change
// must come before the start: WLAN_VDEV_OCS_PENDING when it must (flag word
// two bit 27 set, `cb` resumes the start later), else 0.
enum : int { WLAN_VDEV_OCS_PENDING = 24 };
typedef void (*wlan_vdev_ocs_resume_fn)(wlan_vdev* vdev);
// Thread message 2 to the offload thread (8 bytes: the flow id, 1 stopped
// or 0 started). Without running WLAN threads nothing is sent.
enum : uint32_t { WLAN_THREAD_MSG_FLOW_CTRL = 2, WLAN_VDEV_FLOW_CTRL_MSG_BYTES = 8 };
// The device's NAN-concurrency bit (in nan_concurrency) and the reason NAN
// is disabled with at a vdev delete.
enum : uint32_t { WLAN_DEV_NAN_CONCURRENCY = 0x80, WLAN_NAN_CONCURRENCY_REASON_DELETE = 8 };
// The stop's diag event of a station, and the TIDs a restarting access
// point flushes on its BSS peer (with their reason).
enum : uint32_t {
  WLAN_VDEV_STOP_DIAG_EVENT = 2754,
  WLAN_VDEV_STOP_DIAG_BYTES = 16,
  WLAN_VDEV_RESTART_FLUSH_TIDS = 0x70000,
  WLAN_VDEV_RESTART_FLUSH_REASON = 2,
};

// ---- keepalive, elements, monitor and reports (wlan_vdev_ka_ie.cpp) -------------------------
// Bands of a stored element.
enum : uint32_t { WLAN_IE_BAND_BOTH = 0, WLAN_IE_BAND_2G = 1, WLAN_IE_BAND_5G = 2 };
enum : int { WLAN_IE_STORED = 0, WLAN_IE_IGNORED = 1, WLAN_IE_REFUSED = -1 };
// The same as the beacon-RSSI monitor calls it (host requester 2).
struct brssi_mon_event;

// ---- parameters (wlan_vdev_param.cpp) ------------------------------------------------
