// The offload manager as the device layer reaches it.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wlan_dev;
struct wal_pdev;
struct wmi_event_buf;
struct wlan_vdev;

enum : uint32_t {
  // Three-word message that parks the offload thread: its handler raises
  // the semaphore of the first pointer and waits on that of the second.
  WLAN_THREAD_MSG_OFFLDMGR_PARK = 67,
};

// The offload manager's hooks of received data frames (installed with the
// receive offload and on every lower-MAC pdev). Of the status buffer's copy
// of a frame's first bytes (vdev id, peer id, word, copy, copy length, full
// length, status word): 0 drop, 1 pass up, 3 hand the frame to the full
// receive path; the copy is rewritten for the walk and restored after it,
// status bit 0 is set when the host started waking during the walk and bit
// 22 for a wake frame. A null copy (a frame in host memory) that passes the
// status checks goes to the full path. Of the full frame (vdev id, word,
// peer id, frame, length, status word): 0 or 1 deliver to the host, 2
// consumed, 3 deliver as a wake frame.
uint32_t _offldmgr_statusbuf_data_handler(uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                          uint32_t copy_len, uint32_t full_len, uint32_t* status);
uint32_t _offldmgr_protocol_data_handler(uint32_t vdev_id, uint32_t word, uint32_t peer_idx, const uint8_t* frame,
                                         uint32_t len, uint32_t* status);
// The GTK-offload command (0x19001) as the device's handler runs it.
void _gtk_offload_dispatch_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Host wake-up and its reasons.
#include "wlan/offload/wlan_wow_enhance.h"

// ---- the offload manager proper (offload_mgr.cpp) ----

typedef wlan_resmgr_nondata_fn offldmgr_nondata_fn;

enum : uint32_t {
  WLAN_THREAD_MSG_OFFLDMGR_MGMT_RX = 1,  // a received management frame (variable-length buffer message)
  OFFLDMGR_NONDATA_CLIENTS = 34,         // client ids 0 to 33
  OFFLDMGR_FALLBACK_CLIENT = 33,         // called only when every other verdict was 0
  OFFLDMGR_WMI_HOOKS = 3,
  OFFLDMGR_HTT_HOOKS = 2,
  OFFLDMGR_HTT_HEAP_BYTES = 4000,
  OFFLDMGR_WMI_HEAP_BYTES = 240,
  OFFLDMGR_HTT_REC_HDR = 11,             // next offset, length, valid, tag, pad
  OFFLDMGR_HTT_LOW_WATER = 15,           // bytes left at or below which a store answers 2
  OFFLDMGR_WMI_REC_BYTES = 24,           // next offset, length, event id, pad, event buffer
  OFFLDMGR_WAKE_REASON_FWD_ALL = 57,
  OFFLDMGR_VDEV_FWD_WORD = 51,           // the lower-MAC vdev word behind vdev parameter 147
  OFFLDMGR_DATA_CLIENTS = 21,            // data slots 0 to 20
};

// Data-client kinds: 1 needs the whole frame (full receive path), 2 works
// on the status-buffer copy too.
enum : uint8_t { OFFLDMGR_DATA_KIND_FULL = 1, OFFLDMGR_DATA_KIND_STATUSBUF = 2 };
// Cast mask bits (data clients and the classifier).
enum : uint8_t { OFFLDMGR_CAST_UNICAST = 1, OFFLDMGR_CAST_MULTICAST = 2, OFFLDMGR_CAST_BROADCAST = 4 };
// Classifier frame-type bits (one per frame).
enum : uint32_t {
  OFFLDMGR_PT_OTHER = 1u << 0,
  OFFLDMGR_PT_ARP = 1u << 2,
  OFFLDMGR_PT_EAPOL = 1u << 3,
  OFFLDMGR_PT_IPV4 = 1u << 4,
  OFFLDMGR_PT_IPV6 = 1u << 5,
  OFFLDMGR_PT_ICMP = 1u << 6,
  OFFLDMGR_PT_ICMPV6 = 1u << 7,
  OFFLDMGR_PT_TCP = 1u << 8,
  OFFLDMGR_PT_UDP = 1u << 9,
  OFFLDMGR_PT_WOL = 1u << 10,   // ethertype 0x0842
  OFFLDMGR_PT_TDLS = 1u << 12,  // ethertype 0x890D
};
// Notify-hook events.
enum : uint32_t {
  OFFLDMGR_NOTIFY_HOST_SUSPENDED = 1,
  OFFLDMGR_NOTIFY_HOST_RESUMED = 2,
  OFFLDMGR_NOTIFY_VDEV_UP = 3,
  OFFLDMGR_NOTIFY_VDEV_DOWN = 4,
};

// `offldmgr_frame_type_mask` bits.
enum : uint32_t {
  OFFLDMGR_FT_MGMT = 1u << 0,
  OFFLDMGR_FT_DATA = 1u << 1,
  OFFLDMGR_FT_CTRL = 1u << 2,
  OFFLDMGR_FT_ASSOC_RESP = 1u << 4,
  OFFLDMGR_FT_REASSOC_RESP = 1u << 6,
  OFFLDMGR_FT_PROBE_REQ = 1u << 7,
  OFFLDMGR_FT_PROBE_RESP = 1u << 8,
  OFFLDMGR_FT_BEACON = 1u << 9,
  OFFLDMGR_FT_DISASSOC = 1u << 11,
  OFFLDMGR_FT_AUTH = 1u << 12,
  OFFLDMGR_FT_DEAUTH = 1u << 13,
  OFFLDMGR_FT_ACTION = 1u << 14,
  OFFLDMGR_FT_BAR = 1u << 15,
  OFFLDMGR_FT_BF_CAPTURE = 1u << 29,
  OFFLDMGR_FT_PHY_ERR = 1u << 30,
  OFFLDMGR_FT_RX_FLAG0 = 1u << 31,
};

// WMI event hook results; HTT hooks answer 28 or 0.
enum : int { OFFLDMGR_HOOK_SEND = 0, OFFLDMGR_HOOK_HELD = 24, OFFLDMGR_HOOK_ABSORBED = 28 };
// Results of the hook dispatchers as the WMI event path takes them.
enum : int { OFFLDMGR_DISPATCH_SEND = 0, OFFLDMGR_DISPATCH_ABSORBED = 1, OFFLDMGR_DISPATCH_HELD = 4 };
// Store results.
enum : int { OFFLDMGR_STORED = 0, OFFLDMGR_STORED_LOW = 2, OFFLDMGR_STORE_NO_MEMORY = 3 };

typedef int (*offldmgr_wmi_hook_fn)(uint32_t event_id, wmi_event_buf* ev, uint32_t len);
typedef int (*offldmgr_htt_hook_fn)(uint8_t* msg, uint32_t len, uint32_t word);

struct offldmgr_nondata_client {
  offldmgr_nondata_fn handler;
  void* ctx;
  uint32_t frame_mask;
  uint8_t state;
  uint8_t refs;
  uint16_t passed;    // verdicts 2
  uint16_t consumed;  // verdicts 1
};

// The classification of a received data frame (filled by the classifier).
struct offldmgr_classify_rec {
  uint32_t input_format;  // 0 802.11 with the key's security header, 1 802.11 (24/30 bytes), 2 Ethernet
  uint8_t link_flags;     // bit 0 parsed, 1 LLC/SNAP, 2-3 To-DS/From-DS, 4 ethertype known
  uint8_t link_start;
  uint8_t cast;
  uint8_t link_len;
  uint16_t ethertype;
  uint8_t src[6], dst[6], ra[6], ta[6];
  uint8_t llc[8];
  uint8_t net_flags;  // bit 0 parsed, bit 1 IP multicast destination
  uint8_t net_off;
  uint8_t ip_proto;
  uint8_t ip_src[16], ip_dst[16];
  uint8_t transport_parsed;
  uint32_t transport_off;
  uint16_t src_port, dst_port;
  uint8_t icmpv6_type;
  uint32_t payload_flag;
  uint32_t payload_off;
  uint8_t fwd_all;
};

// A data client's receive handler (context, vdev id, peer index, word,
// frame, length, classification): 0 not mine, 1 consumed, 2 pass to the
// host, 4 pass to the host and wake it.
typedef uint32_t (*offldmgr_data_fn)(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                     uint32_t len, offldmgr_classify_rec* rec);
// A data client's notify hook: {event, pointer} (the wlan_vdev for events 3 and 4).
struct offldmgr_notify_rec {
  uint32_t event;
  void* ptr;
};
typedef void (*offldmgr_notify_fn)(offldmgr_notify_rec* rec);

struct offldmgr_data_client {
  offldmgr_data_fn handler;
  void* ctx;
  offldmgr_notify_fn notify;
  uint32_t vdev_bitmap;  // bit n: vdev id n
  uint32_t frame_mask;   // classifier bits
  uint32_t trunc_mode;   // 1 a truncated copy will do, 2 at least min_len bytes
  uint32_t awake;        // nonzero: runs while the host is awake too
  uint16_t min_len;
  uint8_t cast_mask;
  uint8_t kind;
};

struct offldmgr_data_client_cfg {
  uint32_t frame_mask;
  uint32_t trunc_mode;
  uint32_t awake;
  uint16_t min_len;
  uint8_t vdev_id;
  uint8_t cast_mask;
};

struct offldmgr_evt_hook {
  void* handler;  // offldmgr_wmi_hook_fn or offldmgr_htt_hook_fn
  void* ctx;
  uint8_t state;  // 0 WMI, 2 HTT
  uint8_t refs;
};

// A store of records in a private heap, linked by heap offsets (0: none;
// offsets start at 1 so that 0 never names a record).
struct offldmgr_evt_store {
  uint32_t head;
  uint32_t tail;
  uint32_t used;
};

struct offldmgr_ctx {
  offldmgr_nondata_client nondata[OFFLDMGR_NONDATA_CLIENTS];
  uint32_t mgmt_consumed;
  offldmgr_data_client data[OFFLDMGR_DATA_CLIENTS];
  offldmgr_evt_hook wmi_hooks[OFFLDMGR_WMI_HOOKS];
  offldmgr_evt_hook htt_hooks[OFFLDMGR_HTT_HOOKS];
  uint32_t wmi_absorbed;
  offldmgr_evt_store htt_store;
  uint8_t htt_heap[OFFLDMGR_HTT_HEAP_BYTES];
  offldmgr_evt_store wmi_store;
  uint8_t wmi_heap[OFFLDMGR_WMI_HEAP_BYTES];
  uint32_t pass_up;  // data frames passed to a sleeping host
  // Status-buffer copies consumed and passed up by a data client, by cast
  // (0 unicast, 1 multicast, 2 broadcast).
  uint32_t sb_consumed[3];
  uint32_t sb_passed[3];
};

// The offload manager's start: makes its context in the device, the stores,
// the receive offload, its thread messages and its WMI and HTT hooks.
void _offldmgr_init(void* device);
// The device's offload manager (null before _offldmgr_init).
offldmgr_ctx* offldmgr_get_ctx(void);
// Forward-all mode of a received management frame's vdev: the transmitter
// peer's vdev, or without a peer the first vdev in use whose forwarding
// word has bit 0 set (*vdev_id, 0 with a peer).
bool offldmgr_forward_all(wal_peer* peer, uint32_t* vdev_id);

// Management-frame clients (id 0 to 33): 0 registered; a repeat of an id in
// use must give the same handler and context and adds a reference.
int _offldmgr_register_nondata_offload(uint32_t client, offldmgr_nondata_fn fn, void* ctx, uint32_t frame_mask);
void _offldmgr_deregister_nondata_offload(uint32_t client);

// The frame-type mask of a received frame and its receive status.
uint32_t _offldmgr_frame_type_mask(const offldmgr_mgmt_buf* buf);
// Offers a received management frame (transmitter peer or none, receiving
// pdev, frame) to the clients; returns the OR of the verdicts after the
// fallback and forward-all rules: 1 consumed, else the frame goes to the host.
uint32_t _offldmgr_non_data_handler(wal_peer* peer, wal_pdev* pdev, offldmgr_mgmt_buf* buf, uint32_t, uint32_t);

// WMI (id 0..2) and HTT (id 0..1) event hooks; reference-counted like the
// management clients. 0 registered.
int _offldmgr_register_wmi_offload(uint32_t id, offldmgr_wmi_hook_fn fn, void* ctx);
void _offldmgr_deregister_wmi_offload(uint32_t id);
int _offldmgr_register_htt_offload(uint32_t id, offldmgr_htt_hook_fn fn, void* ctx);
void _offldmgr_deregister_htt_offload(uint32_t id);
void _offldmgr_deregister_wmi_htt_common(uint32_t id, uint32_t kind);
// 0 send, 1 absorbed, 4 held.
int _offldmgr_wmi_hooks_dispatch(uint32_t event_id, wmi_event_buf* ev, uint32_t len);
// 28 absorbed, 0 send.
int _offldmgr_htt_hooks_dispatch(uint8_t* msg, uint32_t len, uint32_t word);

// Event stores: 0 stored, 2 stored with 15 bytes or fewer of the heap left,
// 3 no memory (not stored).
int _offldmgr_htt_evt_store(const uint8_t* msg, uint32_t len, uint8_t tag);
int _offldmgr_wmi_evt_store(uint32_t event_id, wmi_event_buf* ev, uint32_t len);
// A block-ack add or delete (types 5 and 6) while the host is suspended:
// replaces in place a stored one for the same peer (first word bits 20-31)
// and TID (bits 16-19); else it is stored. Results as _offldmgr_htt_evt_store.
int _offldmgr_htt_evt_replace(const uint8_t* msg, uint32_t len, uint8_t tag);
// Hands every stored HTT message in order to `deliver` (message, length,
// tag) and empties the store.
void _offldmgr_htt_evt_flush(void (*deliver)(const uint8_t* msg, uint32_t len, uint8_t tag));
// Hands every stored WMI event in order to `send` (event id, buffer, length)
// and empties the store; the buffers belong to `send` afterwards.
void _offldmgr_wmi_evt_flush(void (*send)(uint32_t event_id, wmi_event_buf* ev, uint32_t len));

// Message 67 on the data thread: acknowledges the park on the first
// semaphore and blocks on the second until the parking thread is done.
void _offldmgr_thread_park(void*, uint32_t, uint64_t, void* park_ack, void* resume);
// Parks the data thread ("WLAN BE") with message 67 for the guard's life, so
// that neither its message handlers nor the data clients run meanwhile
// (`val` rides in the message's word). Nothing is parked from that thread
// itself (the park would wait for ever), without the WLAN threads, or before
// the park handler is registered. One rendezvous (the device's two
// semaphores) serves every parker: the parks queue on the data thread.
class offldmgr_data_thread_park {
 public:
  explicit offldmgr_data_thread_park(uint64_t val = 0);
  ~offldmgr_data_thread_park();
  offldmgr_data_thread_park(const offldmgr_data_thread_park&) = delete;
  offldmgr_data_thread_park& operator=(const offldmgr_data_thread_park&) = delete;
  bool parked() const { return parked_; }

 private:
  bool parked_ = false;
};
// Thread message 1 on "WLAN RT": a management frame the receive path handed
// over (a `offldmgr_mgmt_rx_msg` followed by the frame), run through
// `_offldmgr_non_data_handler` with the transmitter's peer when it has one.
struct offldmgr_mgmt_rx_msg {
  wal_pdev* pdev;
  uint32_t len;       // frame bytes after this header
  uint32_t rx_mhz;    // the pdev's channel when the frame arrived
  uint32_t rssi;
  uint32_t rx_flags = 0;  // OFFLDMGR_RX_F_*
  uint32_t status67 = 0;  // OFFLDMGR_RX_STATUS67_CAPTURE
  offldmgr_rx_status status = {};
};
void _offldmgr_mgmt_rx_msg_handler(void* arg, void* buf, uint16_t len);
// The receive path's management hand-off (registered by _offldmgr_init):
// copies the frame (or phy-error report) and the receive-status words the
// management path reads into message 1; with no room the frame is dropped
// and counted in offldmgr_mgmt_rx_dropped. Without `status` the frame is an
// ordinary management frame with no further words known.
struct data_rx_mgmt_status;
void _offldmgr_rx_mgmt_handoff(wal_pdev* pdev, const uint8_t* frame, uint32_t len, uint32_t rssi,
                               const data_rx_mgmt_status* status = nullptr);
extern uint32_t offldmgr_mgmt_rx_dropped;

// ---- data clients ----
// Slot 0 to 20 (else assert): the handler, context, hook, kind, masks and
// flags are written; the minimum length only grows; the vdev's bit is set.
int _offldmgr_register_data_offload(uint32_t kind, uint32_t slot, offldmgr_data_fn fn, void* ctx,
                                    offldmgr_notify_fn notify, const offldmgr_data_client_cfg* cfg);
// Clears the vdev's bit; the slot is wiped with its last vdev.
void _offldmgr_deregister_data_offload(uint32_t slot, uint32_t vdev_id);
// Every slot's notify hook gets {event, none}: 1 host suspended (the
// pass-up count restarts), 2 host resumed.
void _offldmgr_notify_data_clients(uint32_t event);
// A vdev up (3: the default packet filters, then the hooks) or down (4:
// the hooks only).
void _offldmgr_vdev_state_notify(wlan_vdev* vdev, uint32_t event);

// ---- packet filters of the lower-MAC vdevs ----
enum : uint32_t {
  OFFLDMGR_PKT_FILTER_DATA_BYTES = 8,
  OFFLDMGR_DEFAULT_FILTER_FIELD = 11,
};
// Adds (or updates in place) filter `value` in list `op` (0 to 2) of the
// vdev: descriptor value | field << 8 | op << 13 | kind << 16 | type << 20,
// with type 1 / op 1 the hash of the MAC address in `data` in bits 24-31
// and in the vdev's multicast hash. 0 added; -1 refused (logged).
int wal_vdev_add_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t op, uint32_t kind,
                               uint32_t type, const uint8_t* data, uint32_t data_len);
// Removes filter `value` from list `op` of the vdev.
void wlan_vdev_clear_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t op);
// The 6-bit multicast hash of a MAC address (the XOR of its eight 6-bit groups).
uint32_t offldmgr_mcast_hash(const uint8_t* mac);

// ---- data-frame classification and the full-path walk ----
// The six known ethertypes (0x0806, 0x888E, 0x0800, 0x86DD, 0x0842, 0x890D).
int _offldmgr_is_known_ethertype(uint32_t ethertype);
// The classifier bit of a known ethertype or of IP protocol 1, 6, 17 or 58; 1 otherwise.
uint32_t _offldmgr_proto_type_bit(uint32_t ethertype_or_proto);
// Fills `rec` (zeroed first) from the frame in input format 0, 1 or 2 and
// returns the classifier bit reached (1 when parsing ends before a known
// ethertype, or for a format above 2).
uint32_t _offldmgr_classify_frame(uint32_t vdev_id, wal_peer* peer, const uint8_t* frame, uint32_t len,
                                  offldmgr_classify_rec* rec, uint32_t input_format);
// Offers a received data frame to the data slots (full receive path) and
// returns the verdict: 0 not taken, 1 consumed, 2 pass, 4 pass and wake.
uint32_t _offldmgr_enhanced_data_handler(uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                         uint32_t len);
enum : uint32_t { OFFLDMGR_PASS_UP_LIMIT = 64 };  // data frames passed to a sleeping host per suspend

// Roaming as the offload manager asks it (registered by roaming's start;
// nobody registered: no vdev is roaming, no statistics are pending).
struct offldmgr_roam_ops {
  int (*is_active_vdev)(uint32_t vdev_id) = nullptr;  // `wlan_roam_is_active_vdev`
  void (*send_pending_stats)(uint32_t vdev_id) = nullptr;  // `wlan_roam_send_pending_stats`
  // `wlan_roam_set_scan_suspend`: holds (set 1) or releases (0) the vdev's
  // roam scan for suspend index `index`.
  void (*set_scan_suspend)(uint32_t vdev_id, uint32_t index, uint32_t set) = nullptr;
  // `wlan_roam_vdev_is_roam_started`: a roam handoff runs on the vdev.
  uint32_t (*vdev_is_roam_started)(uint32_t vdev_id) = nullptr;
};
void offldmgr_roam_register(const offldmgr_roam_ops* ops);

// Power save as the offload manager asks it (registered by the power-save
// module's init; nobody registered: nothing to reset).
struct offldmgr_power_ops {
  // `wlan_ps_sta_wow_reset`: wake-on-WLAN is being enabled.
  void (*sta_wow_reset)(void) = nullptr;
};
void offldmgr_power_register(const offldmgr_power_ops* ops);
extern const offldmgr_power_ops* g_offldmgr_power_ops;
inline void offldmgr_power_sta_wow_reset(void) {
  const offldmgr_power_ops* o = g_offldmgr_power_ops;
  if (o && o->sta_wow_reset) o->sta_wow_reset();
}
extern const offldmgr_roam_ops* g_offldmgr_roam_ops;
inline int offldmgr_roam_is_active_vdev(uint32_t vdev_id) {
  const offldmgr_roam_ops* o = g_offldmgr_roam_ops;
  return o && o->is_active_vdev ? o->is_active_vdev(vdev_id) : 0;
}
inline void offldmgr_roam_send_pending_stats(uint32_t vdev_id) {
  const offldmgr_roam_ops* o = g_offldmgr_roam_ops;
  if (o && o->send_pending_stats) o->send_pending_stats(vdev_id);
}
inline void offldmgr_roam_set_scan_suspend(uint32_t vdev_id, uint32_t index, uint32_t set) {
  const offldmgr_roam_ops* o = g_offldmgr_roam_ops;
  if (o && o->set_scan_suspend) o->set_scan_suspend(vdev_id, index, set);
}
inline uint32_t offldmgr_roam_vdev_is_roam_started(uint32_t vdev_id) {
  const offldmgr_roam_ops* o = g_offldmgr_roam_ops;
  return o && o->vdev_is_roam_started ? o->vdev_is_roam_started(vdev_id) : 0;
}
// The device as the offload manager reaches it (registered by the device's
// module initialisation; nobody registered: no management statistics).
struct offldmgr_dev_ops {
  // `wlan_stats_mgmt_rx_update`: a received management frame of `vdev`'s
  // peer with its receive RSSI.
  void (*mgmt_rx_stats)(wlan_vdev* vdev, const uint8_t* frame, uint32_t len, int32_t rssi) = nullptr;
  // `wlan_mgmt_tx_get_pending_cnt`: management frames still queued for transmission.
  uint32_t (*mgmt_tx_pending)(void) = nullptr;
  // `wlan_coex_wow_state_notify`: coexistence follows the host state.
  void (*coex_wow_state)(uint32_t host_state) = nullptr;
  // `wlan_mgmt_send_deauth_to_unknown_sta`: `hdr` holds the received
  // frame's first OFFLDMGR_CLASS3_HDR_BYTES bytes (frame control, duration,
  // three addresses); its sender, no peer of ours, is deauthenticated.
  void (*deauth_unknown_sta)(const uint8_t* hdr) = nullptr;
  // `wlan_mgmt_is_conn_mgmt_frame` and `wlan_mgmt_rx_diag_log_fill`: the
  // diagnostics of received management frames.
  bool (*is_conn_mgmt_frame)(const wlan_vdev* vdev, uint8_t fc0) = nullptr;
  uint32_t (*rx_diag_log_fill)(uint8_t* rec, uint32_t cap, uint32_t mac_id, const wlan_vdev* vdev,
                               const uint8_t* frame, uint32_t len, uint32_t max) = nullptr;
};
enum : uint32_t { OFFLDMGR_CLASS3_HDR_BYTES = 22 };
void offldmgr_dev_register(const offldmgr_dev_ops* ops);
extern const offldmgr_dev_ops* g_offldmgr_dev_ops;
inline void offldmgr_mgmt_rx_stats(wlan_vdev* vdev, const uint8_t* frame, uint32_t len, int32_t rssi) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  if (o && o->mgmt_rx_stats) o->mgmt_rx_stats(vdev, frame, len, rssi);
}
// Nobody registered: nothing is queued.
inline uint32_t offldmgr_mgmt_tx_pending(void) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  return o && o->mgmt_tx_pending ? o->mgmt_tx_pending() : 0;
}
// Nobody registered: nobody to tell.
inline void offldmgr_coex_wow_state_notify(uint32_t host_state) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  if (o && o->coex_wow_state) o->coex_wow_state(host_state);
}
// Nobody registered: the stranger is not told.
inline void offldmgr_deauth_unknown_sta(const uint8_t* hdr) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  if (o && o->deauth_unknown_sta) o->deauth_unknown_sta(hdr);
}
// Nobody registered: no frame counts as a connection frame.
inline bool offldmgr_is_conn_mgmt_frame(const wlan_vdev* vdev, uint8_t fc0) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  return o && o->is_conn_mgmt_frame && o->is_conn_mgmt_frame(vdev, fc0);
}
// Nobody registered: no record (0).
inline uint32_t offldmgr_rx_diag_log_fill(uint8_t* rec, uint32_t cap, uint32_t mac_id, const wlan_vdev* vdev,
                                          const uint8_t* frame, uint32_t len, uint32_t max) {
  const offldmgr_dev_ops* o = g_offldmgr_dev_ops;
  return o && o->rx_diag_log_fill ? o->rx_diag_log_fill(rec, cap, mac_id, vdev, frame, len, max) : 0;
}
// The host's data format the walks classify in (1 native 802.11, 2 Ethernet).
extern uint8_t offldmgr_host_data_format;
