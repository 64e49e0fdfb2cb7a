// TDLS links of station vdevs: per vdev an instance with the host's TDLS
// configuration and the table of its TDLS peers. The instance keeps the
// radio awake while peers exist, pauses off-channel operation for scans
// and peer power save by reason bits, checks each peer's signal
// periodically and reports to the host with the TDLS event (0x20001).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/virtual_channel.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_peer;
struct pool_ctxt;
struct wlan_tdls_instance;
struct ocs_ch_req;

// A completion of the resource manager's pause of a link (the channel
// manager's done callback: user, its argument, status; -1 aborts the switch).
typedef void (*wlan_tdls_done_fn)(wlan_vdev* user, void* arg, uint32_t status);

enum : uint32_t {
  WLAN_TDLS_PM_REQUESTER = 38,
  WLAN_TDLS_UT_MODULE = 38,
  WLAN_TDLS_DATA_SLOT = 12,
  WLAN_TDLS_CHECK_PERIOD_US = 5000000,
  WLAN_TDLS_STATE_MAX = 4,
  // Peer-row flags.
  WLAN_TDLS_ROW_IN_USE = 1u << 0,
  WLAN_TDLS_ROW_LINK_PAUSED = 1u << 1,
  WLAN_TDLS_ROW_UAPSD = 1u << 2,
  WLAN_TDLS_ROW_BIT3 = 1u << 3,
  WLAN_TDLS_ROW_RESPONDER = 1u << 4,
  WLAN_TDLS_ROW_RC_SWITCHED = 1u << 5,
  WLAN_TDLS_ROW_PS_PENDING = 1u << 15,
  WLAN_TDLS_ROW_PEER_PS = 1u << 16,
  WLAN_TDLS_ROW_PTR_IN_FLIGHT = 1u << 17,
  // Row states.
  WLAN_TDLS_PEER_PEERING = 0,
  WLAN_TDLS_PEER_CONNECTED = 2,
  WLAN_TDLS_PEER_TORN_DOWN = 3,
  // Option bits.
  WLAN_TDLS_OPT_BUF_STA = 1u << 0,
  WLAN_TDLS_OPT_SLEEP_STA = 1u << 1,
  // Instance flags.
  WLAN_TDLS_F_OFFCHAN_ALLOWED = 1u << 0,
  WLAN_TDLS_F_MODE_SHIFT = 1,                // off-channel mode, bits 1-2 (WLAN_TDLS_OC_*)
  WLAN_TDLS_F_MODE_MASK = 3u << 1,
  WLAN_TDLS_F_PEER_ANSWERED = 1u << 3,
  WLAN_TDLS_F_RETURN_ARMED = 1u << 4,
  WLAN_TDLS_F_OWN_REQ = 1u << 5,
  WLAN_TDLS_F_PEER_REQ = 1u << 6,
  WLAN_TDLS_F_RETURN_BY_RESP = 1u << 7,
  WLAN_TDLS_F_SWITCH_OUT = 1u << 8,
  WLAN_TDLS_F_SCAN = 1u << 9,
  WLAN_TDLS_F_SCAN_EVENT_SENT = 1u << 10,
  WLAN_TDLS_F_SAVED_SHIFT = 11,              // the mode kept while paused, bits 11-12
  WLAN_TDLS_F_SAVED_MASK = 3u << 11,
  WLAN_TDLS_F_RC_SWITCHED = 1u << 13,
  WLAN_TDLS_F_SWITCHING = 1u << 14,
  WLAN_TDLS_F_CTX_MADE = (1u << 16) | (1u << 18),
  WLAN_TDLS_F_CTX_BIT17 = 1u << 17,
  WLAN_TDLS_F_COEX_EVENT_SENT = 1u << 19,
  WLAN_TDLS_F_ACTIVITY_HOLD = 1u << 20,
  WLAN_TDLS_F_PAUSE_SHIFT = 21,              // reason r (1, 2, 4, 8, 16) is bit 21 + log2(r)
  WLAN_TDLS_F_PAUSE_MASK = 0x1fu << 21,
  WLAN_TDLS_F_OFFCHAN_ACTIVE = 1u << 26,
  // Off-channel modes.
  WLAN_TDLS_OC_OFF = 0,
  WLAN_TDLS_OC_NO_SWITCH = 1,
  WLAN_TDLS_OC_INITIATOR = 2,
  WLAN_TDLS_OC_RESPONDER = 3,
  // The off-channel's channel list.
  WLAN_TDLS_MAX_CHANS = 16,
  // Link states of the home-channel link (1: the peers' queues are paused).
  WLAN_TDLS_LINK_PAUSED = 1,
  // Pause reasons.
  WLAN_TDLS_PAUSE_SCAN = 1,
  WLAN_TDLS_PAUSE_DEVICE = 2,
  WLAN_TDLS_PAUSE_PEER_PS = 4,
  WLAN_TDLS_PAUSE_VDEV_BITMAP = 8,
  WLAN_TDLS_PAUSE_ANT_SHARE = 16,
  // Event 0x20001.
  WMI_TDLS_PEER_EVENTID = 0x20001,
  WMI_TDLS_PEER_EVENT_BYTES = 24,
  WLAN_TDLS_EVENT_PEER = 1,
  WLAN_TDLS_EVENT_VDEV = 3,
  WLAN_TDLS_REASON_RSSI = 1,
  WLAN_TDLS_REASON_PEER_REPORT = 4,
  WLAN_TDLS_REASON_PEER_PS_ENTER = 7,
  WLAN_TDLS_REASON_PEER_PS_LEAVE = 8,
  WLAN_TDLS_REASON_COEX = 9,
  WLAN_TDLS_REASON_SCAN_START = 11,
  WLAN_TDLS_REASON_SCAN_END = 12,
  // The coexistence callback's event asking TDLS to stop.
  WLAN_TDLS_COEX_STOP = 10,
};

// Diagnostics. Event 2778 (13 bytes, a peer update): MAC id, BSS channel
// number, host peer state, vdev id, three zero bytes, BSS MAC address.
// Event 2779 (12 bytes, a peer event): MAC id, channel number, two zero
// bytes, reason (u16), peer MAC address. Log 6457 (61 bytes, the instance's
// statistics): the 12-byte log header the diag service fills, then the
// fields little-endian at the offsets below.
enum : uint32_t {
  WLAN_TDLS_DIAG_PEER_UPDATE = 2778,
  WLAN_TDLS_DIAG_PEER_UPDATE_BYTES = 13,
  WLAN_TDLS_DIAG_PEER_EVENT = 2779,
  WLAN_TDLS_DIAG_PEER_EVENT_BYTES = 12,
  WLAN_TDLS_DIAG_STATS_LOG = 6457,
  WLAN_TDLS_STATS_BYTES = 61,
  // u8 fields
  WLAN_TDLS_STATS_VDEV = 12, WLAN_TDLS_STATS_STATE = 13, WLAN_TDLS_STATS_ROWS = 14, WLAN_TDLS_STATS_CONNECTED = 15,
  WLAN_TDLS_STATS_OPTIONS = 16, WLAN_TDLS_STATS_MODE = 17, WLAN_TDLS_STATS_LINK_STATE = 18,
  WLAN_TDLS_STATS_SLEEP_STAS = 19, WLAN_TDLS_STATS_BUF_STAS = 20,
  // u32 fields
  WLAN_TDLS_STATS_FLAGS = 21, WLAN_TDLS_STATS_SWITCHES = 25, WLAN_TDLS_STATS_OFFCHAN_US = 29,
  WLAN_TDLS_STATS_START_US = 33, WLAN_TDLS_STATS_CS_REQ_RX = 37, WLAN_TDLS_STATS_CS_RESP_RX = 41,
  WLAN_TDLS_STATS_OC_SLOTS = 45,
  // u16 fields
  WLAN_TDLS_STATS_SWITCH_TIME = 49, WLAN_TDLS_STATS_SWITCH_TIMEOUT = 51,
  // u8 fields
  WLAN_TDLS_STATS_OC_CHAN = 53, WLAN_TDLS_STATS_EXCHANGE_FAILED = 54,
  // u16, then u32
  WLAN_TDLS_STATS_PERIOD = 55, WLAN_TDLS_STATS_HOLD_MS = 57,
};
static_assert(WLAN_TDLS_STATS_HOLD_MS + 4 == WLAN_TDLS_STATS_BYTES, "the statistics block is 61 bytes");

enum : uint32_t {
  WMI_TDLS_SET_OFFCHAN_MODE_CMDID = 0x20003,
  WLAN_TDLS_ACT_PTI = 4,
  WLAN_TDLS_ACT_CS_REQ = 5,
  WLAN_TDLS_ACT_CS_RESP = 6,
  WLAN_TDLS_ACT_PTR = 9,
  WLAN_TDLS_ACTION_BODY_MAX = 100,
  // wlan_peer::flags bits the off-channel phy mode reads.
  WLAN_TDLS_PEER_F_HT = 1u << 12,
  WLAN_TDLS_PEER_F_VHT = 1u << 25,
};

struct wal_peer;
// A TDLS action frame for the firmware (thread message 42, type 0): a
// channel switch frame for the off-channel machine on "WLAN RT", or a peer
// traffic indication or response for the PTI answer check on the peer's
// power-save thread (which owns the wait's response timer).
struct wlan_tdls_switch_msg {
  uint32_t type;
  wal_peer* peer;
  uint32_t len;
  uint8_t body[WLAN_TDLS_ACTION_BODY_MAX];  // from the category byte
};

// The lower MAC's PTI answer check of a received peer traffic indication or
// response (`body` from the category byte, `len` bytes); run on the peer's
// power-save thread, where the wait's response timer lives.
void wlan_tdls_pti_answer_check(wal_peer* peer, const uint8_t* body, uint32_t len);

// A row of an instance's peer table; a TDLS peer's wlan_peer points to it.
struct wlan_tdls_peer_entry {
  wlan_peer* peer;
  uint32_t flags;                 // WLAN_TDLS_ROW_*
  wlan_tdls_instance* inst;
  void* sleep_sta;                // station power-save instance serving the peer
  void* buf_sta;                  // buffer-station instance
  uint32_t token;                 // PTI dialog token in bits 16-24
  wlan_tdls_done_fn pending_cb;   // a pending off-channel operation's completion
  void* pending_arg;
  wlan_tdls_done_fn pending2_cb;  // the second stored completion (a resume's)
  void* pending2_arg;
  uint8_t state;                  // WLAN_TDLS_PEER_*
  uint32_t caps;                  // the peer's HT (bit 12) and VHT (bit 25) flags at connect
};

// A channel record of the off-channel (the vdev channel record's fields).
struct wlan_tdls_offchan_rec {
  uint16_t mhz;
  uint16_t center_mhz;
  uint8_t phy_mode;
  uint8_t sec_offset;
  uint8_t bw;
  uint8_t chan;                   // 255: empty
};

// An entry of the off-channel's channel list, shared by the peers that sent it.
struct wlan_tdls_chan_entry {
  uint8_t chan;
  uint8_t value[3];               // bandwidth, secondary offset and a third byte of the host's structure
  uint16_t peers;                 // bit n: peer row n
  uint16_t mhz;
};

struct wlan_tdls_module {
  pool_ctxt* inst_pool;
  pool_ctxt* table_pool;
  pool_ctxt* offchan_pool;
  uint32_t rows;                  // peer-table rows per instance
  uint32_t pools;                 // pools made so far (0 to 3)
  uint32_t stats_countdown;       // check periods to the next statistics log, shared
};

struct wlan_tdls_instance {
  wlan_tdls_module* module;
  wlan_vdev* vdev;
  uint32_t state;                 // the last state of 0x20001 (1-4), 0 disabled
  void* pm_req;                   // requester 38 of the vdev's MAC
  uint32_t row_count;
  uint32_t connected;
  wlan_tdls_peer_entry* table;
  uint8_t options;                // WLAN_TDLS_OPT_*
  uint32_t sleep_sta_count, buf_sta_count;
  uint32_t flags;                 // WLAN_TDLS_F_*
  wlan_tdls_peer_entry* offchan;  // the off-channel context (the peer's row), none while no switching runs
  uint8_t link_state;
  cmnos_timer check_timer;
  uint16_t stats_period;
  cmnos_timer activity_timer;
  uint32_t hold_ms;
  uint32_t sleep_sta_limit;
  // ---- off-channel switching (wlan_tdls_peer.cpp) ----
  wlan_tdls_offchan_rec oc_rec;   // the configured off-channel
  wlan_tdls_offchan_rec oc_work;  // the working copy of the current switch
  uint8_t oc_chan, oc_class;
  uint32_t oc_bw;                 // allowed bandwidths: bit 0 20, bit 1 40, bit 2 80 MHz
  uint16_t own_switch_time, own_switch_timeout;  // us
  uint16_t switch_time, switch_timeout;          // negotiated, us
  wlan_tdls_chan_entry chans[WLAN_TDLS_MAX_CHANS];
  uint32_t chan_count;
  cmnos_timer req_rx_timer;
  cmnos_timer resp_timer;
  uint32_t switch_count, offchan_time_us, start_time_us;
  uint32_t cs_req_rx, cs_resp_rx;  // channel switch frames taken
  uint8_t exchange_failed;
  uint32_t switch_moment;         // local us: when the agreed switch happens
  // The home-channel link (made with the first peer) and the off-channel link.
  resmgr_link* link;
  resmgr_chan_rec link_chan;
  uint32_t link_pauses, link_calls;
  resmgr_link* oc_link;
  resmgr_chan_rec oc_link_chan;
  ocs_ch_req* oc_req;             // the periodic off-channel request (main handle)
  ocs_ch_req* oc_req2;            // the one-shot request answering the peer's request
  cmnos_timer return_timer, wait_timer, stay_timer;
  uint32_t oc_slots, oc_slot_ends;
  int ant_client;                 // the 5 GHz antenna-sharing client (1 to 8), 0 none
  uint8_t ant_limited;            // the antenna state at creation: a grant with a time limit runs
};

/// One of the module's three pools, in call order: instances, peer tables
/// (`size` bytes each, the table's rows follow from it), off-channel
/// contexts. Returns the pool (none for a count of 0).
pool_ctxt* wlan_tdls_pool_init(uint32_t size, uint32_t count);
/// The module (its pools are those made so far).
wlan_tdls_module* wlan_tdls_get_module(void);
/// The host's commands 0x20001 and 0x20002.
void wlan_tdls_wmi_register(void);
/// Thread message 42: the lower MAC's TDLS messages on "WLAN RT".
void wlan_tdls_msg_handler(void* arg, void* buf, uint16_t len);
/// Unit-test module 38: argument word 0's low byte 0 resumes, 1 pauses
/// off-channel operation for reason 1.
void wlan_tdls_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);

/// An instance for a station vdev; none for any other vdev, when the lower
/// MAC's attach fails or the pools are empty.
wlan_tdls_instance* wlan_tdls_create_instance(wlan_tdls_module* m, wlan_vdev* vdev);
/// Tears the instance's peers down and frees their rows, then the instance.
void wlan_tdls_delete_instance(wlan_tdls_instance* inst);
/// Pauses (1) or resumes (0) off-channel operation for `reason`.
void wlan_tdls_apply_config(wlan_vdev* vdev, uint32_t pause, uint32_t reason);
/// 1 when the vdev's instance has a connected peer.
uint32_t wlan_tdls_is_active(wlan_vdev* vdev);
/// The row of a TDLS peer, none for another peer.
wlan_tdls_peer_entry* wlan_tdls_peer_row(const wlan_peer* peer);
void wlan_tdls_peer_teardown(wlan_tdls_instance* inst, wlan_peer* peer);
/// The peer's power-save change: bit 16 and off-channel pause reason 4,
/// and vdev event 7 or 8.
void wlan_tdls_peer_psm(wlan_peer* peer, uint32_t in_ps);
// ---- action frames and peer power save (wlan_tdls_uapsd.cpp) ----
struct offldmgr_classify_rec;
/// Data slot 12: TDLS action frames of a TDLS peer; 0 to the host, 1 consumed.
uint32_t wlan_tdls_rx_data_handler(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                   uint32_t len, offldmgr_classify_rec* rec);
/// Registers (1) or removes (0) the vdev's data client of slot 12.
void wlan_tdls_rx_register(wlan_vdev* vdev, uint32_t on);
/// A PTI with `token` arrived: the response goes out, or is left pending
/// while the link is paused or the peer has no sleep station yet.
void wlan_tdls_pti_received(wlan_peer* peer, uint32_t token);
void wlan_tdls_send_ptr(wlan_peer* peer);
/// The access-category bits of a PTI (bit 0 BK, 1 BE, 2 VI, 3 VO) from the
/// TIDs with frames pending and the peer's U-APSD word (low byte trigger,
/// high byte delivery TIDs): a category counts when one of its TIDs has
/// frames and its TIDs are both trigger- and delivery-enabled.
uint32_t wlan_tdls_pti_ac_bits(uint32_t pending_tids, uint32_t uapsd);
/// The PTI sender of the buffer station: 0 sent, -1 when nothing is
/// buffered for a delivery-enabled category or no frame could be built.
int wlan_frmgen_get_tdls_action_pti(wal_peer* peer, uint8_t token);
/// The sleep-station handle of a TDLS peer, none (logged) while the
/// instance has no sleep station.
void* wlan_tdls_peer_get_ps_handle(const wlan_peer* peer);
/// Station power save's report for a sleep-station peer: kind 0 the pause
/// done (value 2 counts a retry), kind 1 the resume.
void wlan_tdls_sleep_sta_ps_event_handler(wlan_peer* peer, uint32_t kind, uint32_t value);
/// The buffer-station role of a connected peer on the power-save thread
/// (QoS information `qos`), and its end; false (logged) when not posted.
bool wlan_tdls_buf_sta_create_instance(wlan_tdls_instance* inst, wlan_tdls_peer_entry* row, uint32_t qos);
void wlan_tdls_buf_sta_delete_instance(wlan_tdls_instance* inst, wlan_tdls_peer_entry* row);
/// 1 when the peer has a sleep station and a response is pending.
uint32_t wlan_tdls_peer_ps_pending(const wlan_peer* peer);

// ---- off-channel switching (wlan_tdls_peer.cpp) ----
/// The host's command 0x20003.
void wlan_tdls_wmi_offchan(void* ctx, uint32_t cmd, void* tlvs, uint32_t len);
/// Adds the peer row's channels (28-byte host structures) to the channel list.
void wlan_tdls_offchan_add_chans(wlan_tdls_instance* inst, const wlan_tdls_peer_entry* row, const uint8_t* chans,
                                 uint32_t count);
/// Clears the row's bit in the channel list, freeing entries no other peer holds.
void wlan_tdls_offchan_drop_chans(wlan_tdls_instance* inst, const wlan_tdls_peer_entry* row);
/// The channel list's entry of channel `chan`, none when it is not listed.
const wlan_tdls_chan_entry* wlan_tdls_offchan_find_chan(const wlan_tdls_instance* inst, uint32_t chan);
/// Sets the off-channel context up for the row (with one connected peer only).
void wlan_tdls_offchan_setup(wlan_tdls_instance* inst, wlan_tdls_peer_entry* row, const wlan_tdls_chan_entry* chan,
                             uint32_t allowed_bw);
/// Starts the context: the antenna-sharing grant, own timing, the request-receive timer.
void wlan_tdls_create_offchan(wlan_tdls_instance* inst, wlan_tdls_peer_entry* row);
void wlan_tdls_offchan_stop(wlan_tdls_instance* inst, wlan_tdls_peer_entry* row);
void wlan_tdls_offchan_delete(wlan_tdls_instance* inst);
/// Initialises the off-channel timers of a new instance.
void wlan_tdls_offchan_init(wlan_tdls_instance* inst);
/// The phy mode of an off-channel: peer flags `caps`, bandwidth mask `bw`, `mhz`.
uint32_t wlan_tdls_offchan_phymode(uint32_t caps, uint32_t bw, uint32_t mhz);
/// A channel switch request or response of the peer (message 42, type 0).
void wlan_tdls_rx_chan_switch_req(wlan_peer* peer, const uint8_t* body, uint32_t len);
void wlan_tdls_rx_chan_switch_resp(wlan_peer* peer, const uint8_t* body, uint32_t len);

/// The home-channel link of the instance: made with the first peer row
/// (created paused when `paused`), deleted with the last.
void wlan_tdls_link_create(wlan_tdls_instance* inst, uint32_t paused);
void wlan_tdls_link_delete(wlan_tdls_instance* inst);
/// The link state at a pause of the home-channel link (1 the peers' queues
/// paused, 2 an off-channel switch, 3 sleep stations paused); `target_mhz`
/// the channel the resource manager takes the radio to (0 none known).
uint32_t wlan_tdls_link_decide_state(wlan_tdls_instance* inst, uint32_t target_mhz);
/// The home-channel link's callbacks: the radio leaves the home channel
/// (0 done or the completion comes later, 24 the switch went wrong), the
/// check (0 while a row's queues still run), the radio is back.
int wlan_tdls_link_offchan_cb(void* inst, uint32_t budget_us, uint32_t requester, void* done, void* done_arg);
uint32_t wlan_tdls_link_check_cb(void* inst);
int wlan_tdls_link_resume_cb(void* inst, uint32_t requester, void* done, void* done_arg);
/// Switches the peer's rate table to the off-channel (1) or back home (0).
void wlan_tdls_restore_ratectrl_params(wlan_vdev* vdev, wlan_peer* peer, uint32_t to_offchan);
/// Holds (1) or lets go (0) a peer row's transmit queues for TDLS (row bit 1).
void wlan_tdls_row_pause(wlan_tdls_peer_entry* row, uint32_t pause);

/// Sends a TDLS frame through the device's local data send: the frame is
/// built whole (its 802.11 header in place), so the lower MAC sends it as it
/// is rather than as an Ethernet II frame whose header the MAC builds. 0 sent.
int wlan_tdls_send_frame(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, struct wlan_buf_desc* buf);

// What TDLS needs of the device's sequences above it, registered by the
// device's module initialisation.
struct wlan_tdls_dev_ops {
  // `wlan_mgmt_local_send_nullfunc` (vdev, peer, power-management bit 0); 0 sent.
  int (*send_nullfunc)(wlan_vdev* vdev, wlan_peer* peer) = nullptr;
  // `wlan_send_fw_notify_event` (type, word, word).
  int (*fw_notify)(uint32_t type, uint32_t a, uint32_t b) = nullptr;
  // `wlan_vdev_refresh_ch_reqs` (vdev).
  void (*refresh_ch_reqs)(wlan_vdev* vdev) = nullptr;
  // `wlan_free_peer` (vdev, peer); 0 freed.
  int (*free_peer)(wlan_vdev* vdev, wlan_peer* peer) = nullptr;
  // `wlan_vdev_is_module6_paused` (vdev): 1 while module 6 holds the vdev paused.
  uint32_t (*module6_paused)(wlan_vdev* vdev) = nullptr;
  // `wlan_vdev_update_voltage_corner` (vdev).
  void (*update_voltage_corner)(wlan_vdev* vdev) = nullptr;
};
void wlan_tdls_dev_register(const wlan_tdls_dev_ops* ops);
extern const wlan_tdls_dev_ops* g_wlan_tdls_dev_ops;

void wlan_tdls_send_peer_event(wlan_vdev* vdev, wlan_peer* peer, uint32_t reason);
/// The instance's statistics block (log 6457) into `out`.
void wlan_tdls_stats_block(const wlan_tdls_instance* inst, uint8_t out[WLAN_TDLS_STATS_BYTES]);
void wlan_tdls_send_vdev_event(wlan_vdev* vdev, uint32_t reason);
