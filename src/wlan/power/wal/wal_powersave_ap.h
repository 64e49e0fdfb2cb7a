// The access point's buffered-peer power save inside the power-save thread:
// the module state, message 5's layout, the instances' monitor sets and the
// steps the vdev records and machine 11 share (wal_powersave_ap.cpp,
// wal_powersave_buf_peer_sm.cpp). The records are in wal_ps_buf.h.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_ps_buf.h"

struct wlan_rec_pool_ctx;
struct wal_pdev_event;

// Message 5: the sub-type, two value words (association id; parameter and
// value; stop reason) and the WAL vdev and peer it names.
struct wal_ps_msg {
  uint32_t subtype;
  uint32_t arg;
  uint32_t arg2;
  wal_vdev* vdev;
  wal_peer* peer;
  // A delete's sender waits on this semaphore (tovu_sem_t) until the
  // handler is done; null for every other message.
  void* done;
};
// The TDLS buffer station's create message (sub-type 7): the first fields
// as wal_ps_msg (arg the peer's QoS information, arg2 the role's two
// configuration flags), then the PTI sender the instance keeps.
typedef int (*wal_ps_tdls_pti_fn)(wal_peer* peer, uint8_t token);
struct wal_ps_tdls_create_msg {
  wal_ps_msg m;
  wal_ps_tdls_pti_fn send_pti;
};

enum : uint32_t {
  // Monitor set bits and the sets of the three states.
  WAL_PS_BUF_MON_ENQUEUE = 0x1,     // a frame queued for the station
  WAL_PS_BUF_MON_RX = 0x2,          // its received frames
  WAL_PS_BUF_MON_DESC = 0x4,        // its received frame descriptors
  WAL_PS_BUF_MON_TX_DONE = 0x10,    // its releases completed
  WAL_PS_BUF_MON_OTHER = 0x20,
  WAL_PS_BUF_MONITOR_AWAKE = 34,
  WAL_PS_BUF_MONITOR_ASLEEP = 55,
  WAL_PS_BUF_MONITOR_GONE = 23,
  // The peer data events behind them: a queued frame, a received MPDU
  // (header at byte 20 of the record), a counted release ended (TID in
  // word 1).
  WAL_PS_DATA_EV_ENQUEUE = 0x10000000,
  WAL_PS_DATA_EV_RX = 0x40,
  WAL_PS_DATA_EV_RELEASED = 0x10,
  WAL_PS_RX_HDR_OFFSET = 20,
  WAL_PS_RX_HDR_BYTES = 26,
};

// A MAC's share: its vdev records (the first registers the pdev event
// handler of the all-asleep report, the last removes it), the mask of its
// vdevs whose stations all sleep and the report's phase (0 none, 1 bits
// reported, 2 the report was withdrawn).
struct wal_ps_ap_mac {
  uint32_t records;
  uint32_t asleep_mask;
  uint32_t phase;
};
enum : uint32_t {
  WAL_PS_AP_MACS = 2,
  WAL_PS_AP_PDEV_EV_ALL_ASLEEP = 0x10000,
  WAL_PS_AP_ALL_ASLEEP_CHECK = 1,     // its sub-events: recompute the mask
  WAL_PS_AP_ALL_ASLEEP_WITHDRAW = 2,  // withdraw every bit
};

struct wal_ps_ap_module {
  wlan_rec_pool_ctx* ctx;   // the pools of vdev records and instances
  wal_ps_ap_mac mac[WAL_PS_AP_MACS];
  sm_shared* sm;            // machine 11
  uint32_t refused;         // instances refused (logged)
  uint32_t state_reports;   // the device reports stations' state changes to the host
};
extern wal_ps_ap_module g_wal_ps_ap;

// Makes and starts the instance of a station with association id `aid`
// (none above 127, for the vdev's own peer or with the pool empty: logged).
wal_ps_buf_peer* _wal_ps_ap_peer_create_instance(wal_ps_ap_vdev* r, wal_peer* p, uint32_t aid);
// Ends the station's instance (woken first when asleep).
void wal_ps_ap_peer_delete_instance(wal_peer* p);
void wal_ps_buf_peer_set_monitor(wal_ps_buf_peer* bp, uint32_t set);
void wal_ps_buf_peer_update_tim(wal_ps_buf_peer* bp);
void wal_ps_buf_peer_clear_tim(wal_ps_buf_peer* bp);
void wal_ps_ap_peer_enter_ps(wal_ps_ap_vdev* r);
void wal_ps_ap_peer_exit_ps(wal_ps_ap_vdev* r);
// Tells the MAC's upper thread of the station's new power-save state (1
// asleep, 0 awake) when the device reports state changes.
void wal_ps_ap_report_state(wal_ps_buf_peer* bp, uint32_t state);
// The all-asleep report's pdev event (0x10000, sub-event in word 0).
void wal_ps_ap_pdev_event(void* pdev, wal_pdev_event* ev, void* arg);
// A pending PS-Poll is served once the release before it completed.
void wal_ps_buf_peer_pspoll_continue(wal_ps_buf_peer* bp);
