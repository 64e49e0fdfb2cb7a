// TDLS links of station vdevs: per vdev an instance with the host's TDLS
// configuration and the table of its TDLS peers. The instance keeps the
// radio awake while peers exist, pauses off-channel operation for scans
// and peer power save by reason bits, checks each peer's signal
// periodically and reports to the host with the TDLS event (0x20001).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_peer;
struct pool_ctxt;
struct wlan_tdls_instance;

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
  WLAN_TDLS_F_SCAN = 1u << 9,
  WLAN_TDLS_F_SCAN_EVENT_SENT = 1u << 10,
  WLAN_TDLS_F_COEX_EVENT_SENT = 1u << 19,
  WLAN_TDLS_F_ACTIVITY_HOLD = 1u << 20,
  WLAN_TDLS_F_PAUSE_SHIFT = 21,              // reason r (1, 2, 4, 8, 16) is bit 21 + log2(r)
  WLAN_TDLS_F_PAUSE_MASK = 0x1fu << 21,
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

// A row of an instance's peer table; a TDLS peer's wlan_peer points to it.
struct wlan_tdls_peer_entry {
  wlan_peer* peer;
  uint32_t flags;                 // WLAN_TDLS_ROW_*
  wlan_tdls_instance* inst;
  void* sleep_sta;                // station power-save instance serving the peer
  void* buf_sta;                  // buffer-station instance
  uint32_t token;                 // PTI dialog token in bits 16-24
  void (*pending_cb)(void* arg, uint32_t flags);
  void* pending_arg;
  uint8_t state;                  // WLAN_TDLS_PEER_*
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
  void* offchan;                  // the off-channel context, none while no switching runs
  uint8_t link_state;
  cmnos_timer check_timer;
  uint16_t stats_period;
  cmnos_timer activity_timer;
  uint32_t hold_ms;
  uint32_t sleep_sta_limit;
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
/// 1 when the peer has a sleep station and a response is pending.
uint32_t wlan_tdls_peer_ps_pending(const wlan_peer* peer);

void wlan_tdls_send_peer_event(wlan_vdev* vdev, wlan_peer* peer, uint32_t reason);
void wlan_tdls_send_vdev_event(wlan_vdev* vdev, uint32_t reason);
