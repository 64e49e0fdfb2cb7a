// Management frames of the device: the local-frame send path every module
// uses for frames the firmware builds itself (wlan_mgmt_local.cpp), and the
// host's management frames, beacons and their completions
// (wlan_mgmt_txrx.cpp).
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_peer;
struct wal_pdev;
struct wal_ba_tx_compl;

// ---- local frames (wlan_mgmt_local.cpp) ----------------------------------------------
// Queue ids of local frames (the lower MAC's TIDs).
enum : uint32_t {
  WLAN_MGMT_TID_NORMAL = 17, WLAN_MGMT_TID_BEACON = 18, WLAN_MGMT_TID_NO_PEER = 19, WLAN_MGMT_TID_HOST_AP = 20,
  WLAN_MGMT_TID_21 = 21, WLAN_MGMT_TID_22 = 22, WLAN_MGMT_TID_DATA = 23, WLAN_MGMT_TID_TXPARAMS = 30,
  WLAN_THREAD_MSG_DEAUTH_UNKNOWN = 48,
  WLAN_MGMT_DEAUTH_REASON_CLASS3 = 7,
};
// 0 accepted by the lower MAC, -1 otherwise (the buffer is then freed
// unless its descriptor's keep bit is set). A free vdev slot frees the
// buffer and gives -1.
int wlan_mgmt_local_send(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate, void* ctx);
int _wlan_mgmt_local_send_by_pmac(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                                  void* ctx, wal_pdev* pdev);
int wlan_mgmt_local_send_default(wlan_vdev* vdev, wlan_peer* peer, wlan_buf_desc* buf, void* ctx);
// The reliable-multicast leader inform (action 2 select, 3 cancel) to `dst`
// naming `leader`, queued through `peer` on the default queue without
// completion; the frame in *out when out is given. -1 when no frame could be built.
int wlan_mgmt_send_rmc_ldr_inform(wlan_vdev* vdev, wlan_peer* peer, uint32_t flags, uint32_t action,
                                  const uint8_t* dst, uint32_t value, const uint8_t* leader, wlan_buf_desc** out);
int _wlan_data_local_send_with_rate(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                    uint32_t rate, uint32_t retries, void* ctx);
int wlan_mgmt_local_send_nullfunc(wlan_vdev* vdev, wlan_peer* peer, uint32_t pm, uint32_t tid, uint32_t ac,
                                  uint32_t rate, void* ctx);
// The PS-Poll to the vdev's BSS peer; -1 when no buffer is free.
int wlan_frmgen_get_pspoll(wlan_vdev* vdev, uint32_t ac);
int wlan_mgmt_send_cts2self(wlan_vdev* vdev, wlan_peer* peer, uint32_t duration, uint32_t arg, uint32_t tid,
                            void* ctx);
// 1 sent, 0 not (also for a null peer).
int wlan_mgmt_send_action_ba(wlan_peer* peer, uint32_t tid, uint32_t initiator, uint16_t reason);
// The block-ack frame sender the device registers with the lower MAC's
// block-ack module (wal_ba_register_frame_send): action 0 ADDBA request
// (parameter words: parameter set, starting sequence control, time-out),
// 1 ADDBA response (parameter set, status), 2 DELBA (parameter set,
// reason) to the upper-MAC peer; its completion record hears the frame and
// the lower MAC's status. 1 when queued, 0 otherwise (logged).
uint32_t wlan_mgmt_ba_frame_send(void* upper_peer, uint32_t zero, uint32_t action, uint32_t token,
                                 const uint16_t* params, const wal_ba_tx_compl* compl_rec);
int wlan_mgmt_send_vht_opmode_notif(wlan_vdev* vdev, wlan_peer* peer, uint8_t opmode);
// A deauthentication (or disassociation) request.
struct wlan_mgmt_deauth_req {
  wlan_vdev* vdev;
  uint8_t da[6], sa[6], bssid[6];
  uint32_t deauth;
  uint16_t reason;
  int32_t mac_id;     // -1: the vdev's
};
// On vdevs other than IBSS and access point the frame goes from a self
// peer under a power vote of the vdev, released by wlan_mgmt_deauth_tx_done
// when the lower MAC completes the frame (or at once when it refuses it).
int wlan_mgmt_send_deauth_disassoc(const wlan_mgmt_deauth_req* req);
// Completion of such a deauthentication (arg: the vdev; status of the lower MAC).
void wlan_mgmt_deauth_tx_done(void* vdev, uint32_t status);
// The class-3 frame's header record (thread message 48): frame control and
// the three addresses as the frame carried them.
// The start of the received 802.11 header, as data receive posts it.
struct wlan_mgmt_class3_hdr {
  uint8_t fc[2];
  uint8_t duration[2];
  uint8_t addr1[6], addr2[6], addr3[6];
};
static_assert(sizeof(wlan_mgmt_class3_hdr) == 22, "frame control, duration and three addresses");
void wlan_mgmt_send_deauth_to_unknown_sta(const wlan_mgmt_class3_hdr* hdr);
// Handler of thread message 48 (buffer): a class-3 frame (its header record)
// from a station without a peer; deauthenticates the station.
void wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(void* arg, void* hdr, uint16_t len);
// The frame sequence counter of local and received management frames.
uint16_t wlan_mgmt_frame_seq(void);

// ---- host frames, beacons, completions (wlan_mgmt_txrx.cpp) ----------------------------
enum : uint32_t {
  WLAN_MGMT_BUNDLE_MAX = 15,
  WLAN_MGMT_BUNDLE_US = 1000,
  WLAN_MGMT_RECORD_BYTES = 64,
  WLAN_MGMT_BUNDLE_TIMERS = 4,   // one per completion thread ("WLAN RT", "WLAN BE", "WLAN TAC0", "WLAN TAC1")
};
struct wlan_mgmt_tx_ctxt {
  uint32_t bundle_enable;
  int32_t in_flight;
  uint32_t bundle_count;
  uint32_t desc_ids[WLAN_MGMT_BUNDLE_MAX];
  uint32_t statuses[WLAN_MGMT_BUNDLE_MAX];
  uint32_t ppdus[WLAN_MGMT_BUNDLE_MAX];
  uint8_t records[WLAN_MGMT_BUNDLE_MAX][WLAN_MGMT_RECORD_BYTES];
  uint8_t record_flag;
  // The bundle timer: each completion thread arms its own (a timer belongs
  // to the thread that arms it); only the one armed last may send.
  cmnos_timer bundle_timer[WLAN_MGMT_BUNDLE_TIMERS];
  uint32_t timer_seq[WLAN_MGMT_BUNDLE_TIMERS];
  uint32_t arm_seq;
  cmnos_rmutex_t lock;
};
extern wlan_mgmt_tx_ctxt* g_wlan_mgmt_tx_ctxt;

// The management-frame block: enabled with device flag 1, else disabled;
// the transmit-completion hooks of each MAC.
void wlan_mgmt_txrx_init(wlan_dev* dev);
// The stack start's part: the group-0x7 tables and the two intercepts.
void wlan_mgmt_wmi_register(void);
// Host frames in flight plus completions waiting in the bundle (0 without the block).
uint32_t wlan_mgmt_tx_get_pending_cnt(void);
int _wlan_mgmt_tx_send(void* ctx, uint32_t endpoint, wlan_buf_desc* buf);
int wlan_mgmt_beacon_tx_send(void* ctx, uint32_t endpoint, wlan_buf_desc* buf);
void wlan_mgmt_tx_send_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_mgmt_tx_wmi_txcomp_ind(uint32_t desc_id, uint32_t status, uint32_t value, uint32_t immediate,
                                 uint32_t ppdu);
void wlan_mgmt_local_tx_wmi_txcomp_send_evt(const uint8_t* record64, wlan_buf_desc* frame);
void wlan_mgmt_tx_bundle_timeout(cmnos_timer* timer, void* arg);
// Scan events: off-channel scans of a vdev pause its self peer's queues
// and turn the probe-request filter on (event 256) and back (event 8).
struct wlan_scan_event;
struct wlan_scan_sch_ctxt;
void wlan_mgmt_scan_evt_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
// Buffers the host consumed (linked through `next`) back to their pool.
void _wlan_mgmt_rx_complete_from_host(void* chain);
