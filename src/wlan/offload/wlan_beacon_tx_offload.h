// Beacon and probe-response template offload: the host's templates of a
// beaconing vdev, the beacons built from them at each software beacon
// alert, the probe responses answered from them, and their completions.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct wlan_vdev;
struct pool_ctxt;

enum : uint32_t {
  BTO_TMPL_BYTES = 512,            // a beacon or probe-response template
  BTO_P2P_IE_BYTES = 256,          // the P2P element of command 0xd003
  BTO_FRAME_MAX = 768,             // a built beacon or probe response
  BTO_MGMT_HDR_BYTES = 24,
  BTO_BCN_FIXED_BYTES = 12,        // timestamp, interval, capabilities
  BTO_BUF_FLAGS_BCN = 0x1,         // the reused beacon buffer (a plain management buffer: no reserve is kept)
  BTO_BUF_FLAGS_PRB = 0x1,
  BTO_RATE_BCN_24G = 0x80041,
  BTO_RATE_PRB_24G = 0x200041,
  BTO_SEQ_MOD = 2048,              // 11-bit management sequence counter
  BTO_COMP_RING = 32,
  BTO_STALL_ALERTS = 4,            // more alerts than this without a completion ...
  BTO_STALL_MIN_MS = 500,          // ... and at least this long (or 5 intervals)
  BTO_STALL_FAILURES = 9,          // more consecutive send failures than this
  BTO_VDEV_PARAM_BCN_TX = 41,      // the lower MAC's beacon transmission switch
  BTO_WAL_VDEV_F_BCN_TX = 1u << 21,  // its bit in the lower-MAC vdev's flag word
  BTO_NOTIF_OK = 0, BTO_NOTIF_NO_RECORD = 2,
  BTO_SCAN_EVT_FOREIGN = 8,
  BTO_WAKE_EVT_PROBE = 11, BTO_WAKE_REASON_PROBE = 14,
  BTO_OFFLD_CLIENT_PROBE_REQ = 7,
  BTO_TID_BEACON = 18, BTO_TID_PROBE_RSP = 19,  // local-frame queues
};
// Context flags.
enum : uint8_t { BTO_F_BCN_BUF_FREE = 1u << 0, BTO_F_HOST_ALERTS = 1u << 1 };
// Probe-response flags.
enum : uint32_t { BTO_PRB_TMPL_PRESENT = 1u << 0, BTO_PRB_ANSWER = 1u << 1 };
// Last completion codes.
enum : uint8_t { BTO_CODE_SENT = 1, BTO_CODE_FAILED = 2, BTO_CODE_STATUS3 = 3 };

// A beacon-transmit notification: callback(lower-MAC vdev, code, context).
typedef void (*wlan_bto_notif_fn)(void* wal_vdev, uint32_t code, void* ctx);
struct beacon_tx_offload_notif {
  beacon_tx_offload_notif* next;
  wlan_bto_notif_fn cb;
  void* ctx;
};

// One per beaconing vdev, from its first template command to its release.
struct beacon_tx_offload_ctxt {
  uint8_t vdev_id;
  uint8_t flags;                   // BTO_F_*
  uint8_t last_code;               // BTO_CODE_*
  uint8_t dtim_count;
  uint32_t free_pending;           // a release waits for the outstanding frames
  uint32_t report_bcn_status;      // the next beacon completion goes to the host
  uint32_t tim_offset;
  uint32_t bcn_len;
  uint8_t* bcn_tmpl;               // BTO_TMPL_BYTES from the template pool
  wlan_buf_desc* bcn_buf;          // reused for every beacon
  uint8_t* bcn_buf_data;           // its data start (fixed headroom)
  beacon_tx_offload_notif* notif_head;
  beacon_tx_offload_notif* notif_tail;
  uint32_t report_prb_status;
  uint32_t prb_len;
  uint8_t* prb_tmpl;
  uint32_t prb_sent;               // set by the template command and every completion
  uint32_t prb_flags;              // BTO_PRB_*
  uint32_t last_bcn_ms;
  uint8_t alerts;                  // alerts since the last queued beacon
  uint8_t outstanding;             // beacons and probe responses not yet completed
  uint8_t csa_offset;
  uint8_t ecsa_offset;
  // The completions of the lower MAC (local-frame completion contexts).
  wal_local_txcomp_ctx bcn_done;
  wal_local_txcomp_ctx prb_done;
};

// The P2P element of a vdev (command 0xd003).
struct beacon_tx_offload_p2p_ie {
  uint8_t vdev_id;
  uint16_t len;                    // at most BTO_P2P_IE_BYTES
  uint8_t* bytes;
};

// Module-wide state.
struct beacon_tx_offload_stall {
  uint32_t tolerate;               // 0: a stall is fatal
  uint32_t count;
};
struct beacon_tx_offload_module {
  uint32_t n;                      // beacon-offload vdevs (0: no offload)
  pool_ctxt* tmpl_pool;            // 2n templates
  pool_ctxt* ctxt_pool;            // n contexts
  pool_ctxt* p2p_ie_pool;          // n element buffers
  pool_ctxt* p2p_rec_pool;         // n element records
  pool_ctxt* notif_pool;           // 3n notifications
  beacon_tx_offload_p2p_ie* p2p[32];  // by vdev id
  uint32_t send_failures;          // consecutive
  uint32_t comp_ms[BTO_COMP_RING];
  uint32_t comp_idx;
  beacon_tx_offload_stall stall;
  uint32_t p2p_scan_foreign;       // a P2P scan of an access point is on a foreign channel
  uint32_t probe_client;           // offload client 7 registered
  uint32_t refused;                // commands or frames refused (logged)
};
extern beacon_tx_offload_module g_bto;

// What the offload needs of the layers above it, registered by their owners:
// the access point's TIM builder (power save: writes the TIM element at
// `out`, at most `cap` bytes, and returns its length), and the device's
// end of a vdev delete that waited for the last completion, and a group
// owner's Notice-of-Absence attribute (P2P: writes it at `out`, at most `cap`
// bytes, and returns its length; 0 when the group owner announces none).
struct wlan_bto_ops {
  uint32_t (*create_tim)(wlan_vdev* vdev, uint8_t* out, uint32_t cap) = nullptr;
  void (*vdev_delete_conf)(wlan_vdev* vdev) = nullptr;
  uint32_t (*noa_attr)(wlan_vdev* vdev, uint8_t* out, uint32_t cap) = nullptr;
};
void wlan_beacon_tx_offload_register_tim(uint32_t (*create_tim)(wlan_vdev*, uint8_t*, uint32_t));
void wlan_beacon_tx_offload_register_noa(uint32_t (*noa_attr)(wlan_vdev*, uint8_t*, uint32_t));
void wlan_beacon_tx_offload_register_delete_conf(void (*fn)(wlan_vdev*));

// Module initialisation: the pools for `n` beacon-offload vdevs (none for
// 0), the WMI table, the scan event handler. 0, or -1 when a pool does not
// fit (the configuration is refused).
int wlan_beacon_tx_offload_init(wlan_dev* dev, uint32_t n);

// The WMI commands 0x7003, 0x7007, 0x700b and 0xd003 ("WLAN RT").
void _wmi_beacon_tx_offload_hdlr(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// Beacon-transmit notifications of a vdev: 0, or 2 without a free record.
int wlan_beacon_tx_offload_register_cb(wlan_vdev* vdev, wlan_bto_notif_fn cb, void* ctx);
void wlan_beacon_tx_offload_unregister_cb(wlan_vdev* vdev, wlan_bto_notif_fn cb, void* ctx);
// The DTIM count the next beacon carries, and its step after a TIM element.
uint8_t _wlan_beacon_tx_offload_get_DTIMCnt(wlan_vdev* vdev);
void _wlan_beacon_tx_offload_update_DTIMCnt(wlan_vdev* vdev);
// 1 when the vdev answers probe requests from its template.
uint32_t wlan_beacon_tx_offload_prb_rsp_enabled(wlan_vdev* vdev);
// Releases the vdev's context (at once, or after the last outstanding frame).
void wlan_beacon_tx_offload_free_bufs(wlan_vdev* vdev);

// The software beacon alert: the beacons of the vdevs of `bitmap` (one word
// of 32 vdev ids), on the lower-MAC device `pdev`.
void _wlan_beacon_tx_offload_handle_beacon(void* pdev, const uint32_t* bitmap);
// 1 while the offload is configured; 1 when a vdev of the alert's bitmap
// asked for the host's beacon alerts too.
uint32_t wlan_beacon_tx_offload_enabled(void);
uint32_t wlan_beacon_tx_offload_host_vdevs(const uint32_t* bitmap);
// Completions of a beacon and a probe response (lower-MAC status 0 sent).
void _wlan_beacon_tx_offload_beacon_done(void* ctxt, uint32_t status);
void _wlan_probrsp_tx_offload_done(void* ctxt, uint32_t status);

// Offload client 7: a received probe request (frame from its header); the
// offload manager's verdict (0 pass on, 1 drop, 2 to the host).
uint32_t _wlan_probe_req_handler(void* ctx, uint32_t vdev_id, const uint8_t* frame, uint32_t len);
// Answers `req` (a probe request of `len` bytes) from the vdev's template.
void wlan_vdev_generate_probe_rsp(wlan_vdev* vdev, const uint8_t* req, uint32_t len);
// Unit-test module 18, sub-command 10: the stall tolerance.
void wlan_beacon_tx_offload_unit_test(uint32_t argc, const uint32_t* args);
