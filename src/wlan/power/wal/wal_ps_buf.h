// The access point's buffered-peer power save (the lower-MAC half of its
// power save): one record per access-point vdev with the TIM bitmap and the
// count of sleeping stations, and one instance per associated station with
// machine 11 (awake, asleep, gone) that keeps the station's frames paused
// while it sleeps and releases them one at a time on PS-Poll.
#pragma once
#include <stdint.h>

#include "os/sm_engine.h"

struct wal_peer;
struct wal_vdev;
struct wal_pdev;
struct wlan_rec_pool_ctx;

enum : uint32_t {
  // Thread message 5 (to the power-save thread) and its sub-types.
  WAL_PS_MSG = 5,
  WAL_PS_MSG_VDEV_CREATE = 0,
  WAL_PS_MSG_VDEV_DELETE = 1,
  WAL_PS_MSG_PEER_CREATE = 2,
  WAL_PS_MSG_PEER_DELETE = 3,
  WAL_PS_MSG_PEER_PARAM = 4,
  WAL_PS_MSG_CAB_STOP = 5,
  WAL_PS_MSG_TDLS_BUF_CREATE = 7,    // a TDLS peer's buffer-station role starts
  WAL_PS_MSG_TDLS_BUF_DELETE = 8,    // ... and ends
  // The role's configuration flags (create message arg2).
  WAL_PS_TDLS_CFG_A = 0x1,
  WAL_PS_TDLS_CFG_B = 0x2,
  WAL_PS_MSG_MAX_BYTES = 96,
  // Thread message 6 (to the MAC's upper thread) and the sub-types this
  // module sends: every station of a vdev asleep (mask, flag), and a
  // station's new power-save state.
  WAL_PS_UP_MSG = 6,
  WAL_PS_UP_MSG_ALL_ASLEEP = 6,
  WAL_PS_UP_MSG_PEER_STATE = 11,
  WAL_PS_UP_MSG_TWT_EARLY_END = 14,  // the access point ended a TWT service period of vdev_id
  WAL_PS_UP_MSG_TWT_PRE_SEND = 15,   // a frame was queued to the BSS peer (mac) of vdev_id; arg: its PM bit
  // Machine 11 and its states and events.
  WAL_PS_BUF_PEER_SM_ID = 11,
  WAL_PS_BUF_PEER_SM_PAYLOAD = 20,
  WAL_PS_BUF_PEER_ST_AWAKE = 0,
  WAL_PS_BUF_PEER_ST_ASLEEP = 1,
  WAL_PS_BUF_PEER_ST_GONE = 2,
  WAL_PS_BUF_PEER_EV_PM = 0,          // payload word 0: the new power-management bit
  WAL_PS_BUF_PEER_EV_TRIGGER = 1,     // a received frame descriptor
  WAL_PS_BUF_PEER_EV_RELEASED = 2,    // a release completed
  WAL_PS_BUF_PEER_EV_RX_MGMT = 4,     // a received management or control frame: frame control, AID
  WAL_PS_BUF_PEER_EV_ABSORB = 5,
  WAL_PS_BUF_PEER_EV_RX_DATA = 6,     // a received data frame: frame control, sequence, TID
  // The largest association id an instance takes.
  WAL_PS_AP_AID_MAX = 127,
  WAL_PS_TIM_BYTES = 16,
  // The pause module of power save.
  WAL_PS_PAUSE_MODULE = 11,
  // Group TIDs and the null-frame TID.
  WAL_PS_TID_GROUP_A = 16,
  WAL_PS_TID_GROUP_B = 17,
  WAL_PS_TID_NULL = 23,
  // Release flags to the data path: bit 1 more data follows, bit 2 ends the
  // service period.
  WAL_PS_RELEASE_PSPOLL_MORE = 50,
  WAL_PS_RELEASE_PSPOLL_LAST = 48,
  // Vdev record state word.
  WAL_PS_AP_VDEV_CAB = 0x1,
  WAL_PS_AP_VDEV_TIM_CHANGED = 0x2,
  // Peer state word.
  WAL_PS_BUF_F_ASLEEP = 0x1,
  WAL_PS_BUF_F_RELEASE = 0x2,
  WAL_PS_BUF_F_PSPOLL = 0x4,
  WAL_PS_BUF_F_SP_END = 0x8,
  WAL_PS_BUF_F_UAPSD_SP = 0x10,
  WAL_PS_BUF_RELEASED_SHIFT = 5,
  WAL_PS_BUF_RELEASED_MASK = 0xe0,
  WAL_PS_BUF_TRIG_SEQ_SHIFT = 8,
  WAL_PS_BUF_TRIG_SEQ_MASK = 0x1fff00,
  WAL_PS_BUF_TRIG_SEQ_NONE = 0x1ff,
  WAL_PS_BUF_TIDPOS_SHIFT = 24,
  WAL_PS_BUF_TIDPOS_MASK = 0xf000000,
  WAL_PS_BUF_MAXSP_SHIFT = 28,
  WAL_PS_BUF_MAXSP_MASK = 0x70000000,
  // Host peer parameters (WMI 0xe001).
  WAL_PS_AP_PARAM_UAPSD = 0,
  WAL_PS_AP_PARAM_MAX_SP = 1,
};

// The vdev record (a 48-byte node of the record-pool context).
struct wal_ps_ap_vdev {
  wal_vdev* vdev;
  uint32_t state;                      // WAL_PS_AP_VDEV_*
  uint8_t tim[WAL_PS_TIM_BYTES];       // bit n of byte n >> 3: association id n
  uint16_t tim_count;                  // peers whose TIM bit is set
  uint16_t sleeping;                   // sleeping stations
  uint16_t peers;                      // associated stations
};

// Message 6 as this module sends it. A station's report carries its
// address, not the peer, since the peer may be gone when it is read.
struct wal_ps_up_msg {
  uint32_t subtype;
  uint32_t arg;        // the vdev mask; the new state (1 asleep, 0 awake)
  uint32_t arg2;       // the flag of the mask (0 bits added, 1 bits cleared)
  uint32_t vdev_id;
  uint8_t mac[6];
  uint8_t pad[2];
};

// A station's instance (a 96-byte node of the record-pool context).
struct wal_ps_buf_peer {
  sm_instance sm;
  wal_ps_ap_vdev* vrec;
  wal_peer* peer;
  uint16_t aid;
  uint32_t flags;          // WAL_PS_BUF_F_* and the fields of the state word
  uint32_t uapsd;          // bits 0-7 trigger-enabled, 8-15 delivery-enabled TIDs
  uint32_t sp_end_seq;
  uint32_t monitor;        // the monitor set of the current state
  uint64_t start_ms;       // the oldest buffered frame (0 none)
  uint64_t last_ms;        // the last activity
  // A TDLS peer's instance (no vdev record): the PTI sender kept from the
  // create message, its last dialog token and the role's flags.
  int (*send_pti)(wal_peer* peer, uint8_t token);
  uint8_t tdls;
  uint8_t pti_token;
  uint8_t tdls_flags;
};

// The record-pool context's set-up of access-point power save (SoC
// attach): machine 11 and the handler of message 5.
void wal_ps_ap_soc_attach(wlan_rec_pool_ctx* ctx);
// Machine 11 (3 states, 20-byte payloads).
sm_shared* wal_ps_buf_peer_sm_create(void);
// Delivers `event` with `payload` (up to 20 bytes, may be null) to the
// instance's machine.
void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* bp, uint32_t event, const void* payload, uint32_t len);
// Handler of message 5 on the power-save thread.
void wal_ps_msg_handler(void* arg, void* buf, uint16_t len);

// The vdev's own peer (its self peer, BSS peer, or the peer of its own
// address), which holds its group frames; null when none.
wal_peer* wal_ps_ap_own_peer(wal_vdev* vdev);
// The vdev's record, or null (no access-point power save on it).
wal_ps_ap_vdev* wal_ps_ap_vdev_of(wal_vdev* vdev);
// The station's instance, or null.
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* peer);
// The vdev's TIM bitmap (16 bytes) into `out` after refreshing the bit of
// every sleeping station; returns the TIM-changed bit and clears it. 0 and
// a zero bitmap without a record.
uint32_t wal_ps_ap_get_tim(wal_vdev* vdev, uint8_t* out);

// 1 when the frame with frame control `fc` changes the power-management
// state of a station that is `asleep` (1) or awake; *new_bit gets the new bit.
uint32_t wal_ps_pm_bit_changed(uint32_t asleep, uint16_t fc, uint32_t* new_bit);
// The next TID of `mask` in the delivery order after the instance's stored
// position, whose frames the data path holds (the position moves to it);
// -1 for none.
int32_t wal_ps_buf_peer_next_tid(wal_ps_buf_peer* bp, uint32_t mask);
// The TDLS buffer station: an instance for the TDLS peer of the create
// message (sub-type 7; none without peer, power-save record or with the
// pool empty: logged) with its U-APSD word and service-period length from
// the peer's QoS information, and its delete (sub-type 8).
wal_ps_buf_peer* wal_ps_buf_peer_create_tdls(wal_peer* peer);
void wal_ps_tdls_buf_sta_create(const void* msg, uint32_t len);
void wal_ps_tdls_buf_sta_delete(wal_vdev* vdev, wal_peer* peer);
// The U-APSD word and the state word's service-period field of QoS
// information `qos` (bits 0-3 voice, video, background, best effort; bits
// 5-6 the longest service period).
uint32_t wal_ps_tdls_uapsd_word(uint32_t qos);
uint32_t wal_ps_tdls_max_sp_code(uint32_t qos);
// Instance peer-data-event routing (registered on the station's peer).
void wal_ps_buf_peer_data_event(wal_peer* peer, const uint32_t* record);
