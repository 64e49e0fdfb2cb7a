// The access point's power save, upper part: an instance per vdev, the TIM
// element of each beacon, the power-save words of the beacon alert, and the
// messages that feed the lower part on the power-save thread.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_ps_msg;
struct wlan_vdev_event;
struct cmnos_thread_ctxt;

enum : uint32_t {
  WLAN_PS_AP_TIM_EID = 5,
  WLAN_PS_AP_TIM_BITMAP_BYTES = 16,
  WLAN_PS_AP_TIM_MAX = 5 + WLAN_PS_AP_TIM_BITMAP_BYTES,  // element id, length, count, period, control, bitmap
  WLAN_PS_AP_DTIM_PERIOD_DEFAULT = 2,
  WLAN_PS_AP_SWBA_WORDS = 9,
};

// The vdev instance (a node of the module's pool).
struct wlan_ps_ap_vdev_instance {
  wlan_vdev* vdev;
  void* module;
  uint32_t cab_state;   // bit 0 CAB delivery active
  cmnos_timer cab_timer;
  uint8_t last_dtim;    // the last TIM was a DTIM's
  uint8_t tx_done_registered;
  void* bcn_ctx;        // the beacon-offload context its notification is registered with
};
enum : uint32_t {
  WLAN_PS_AP_CAB_ACTIVE = 0x1,
  WLAN_PS_AP_CAB_STOP_DOWN = 0,     // the vdev went down or stopped
  WLAN_PS_AP_CAB_STOP_EMPTY = 1,    // nothing left to deliver, or the next beacon is due
  WLAN_PS_AP_CAB_FLAGS_MORE = 11,   // release flags: the other group TID holds frames too
  WLAN_PS_AP_CAB_FLAGS_LAST = 9,
};

// The module: its instance pool, the WMI table; registers the TIM builder
// with the beacon offload and the beacon-alert words with WMI. Null when the
// pool does not fit (logged).
void* wlan_ps_ap_module_init(wlan_dev* dev, uint32_t vdevs);
// The WMI table of 0xe001 (the device's row 12).
void wlan_ps_ap_wmi_register(void);
// At vdev create and delete.
wlan_ps_ap_vdev_instance* wlan_ps_ap_vdev_create_instance(void* module, wlan_vdev* vdev);
void wlan_ps_ap_vdev_delete_instance(wlan_ps_ap_vdev_instance* inst);
// The thread on which the vdev's power-save messages are posted.
cmnos_thread_ctxt* wlan_ps_get_thread(wlan_vdev* vdev);
// Runs power-save message `m` for the vdev and returns once it has run (so
// that the caller may free what it names): in place on that thread or
// without the WLAN threads, else posted there while the caller waits.
// Nothing runs without the thread.
void wlan_ps_msg_run_sync(wlan_vdev* vdev, wal_ps_msg* m);
// Handler of thread message 6 on the MAC's upper thread: the all-asleep
// report (firmware notification type 7 with the vdev mask and its flag) and
// a station's power-save state change (WMI event 0x600a).
enum : uint32_t { WLAN_PS_AP_NOTIFY_ALL_ASLEEP = 7 };
void wlan_ps_thread_msg_handler(void* arg, void* buf, uint16_t len);
// Writes the vdev's TIM element at `out` (at most `cap` bytes) and steps
// the beacon offload's DTIM count; its length (0 when it does not fit).
uint32_t wlan_ps_ap_create_tim(wlan_vdev* vdev, uint8_t* out, uint32_t cap);
// The nine power-save words of the vdev's beacon-alert record.
void wlan_ps_ap_fill_swba_info(wlan_vdev* vdev, uint8_t* words9);
// WMI 0xe001 ("WLAN RT").
void wlan_ps_wmi_ap_set_peer_param(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_ps_ap_vdev_notify(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
// Delivery of the group frames after a DTIM beacon (the content after the
// beacon): started by the completion of a DTIM beacon, continued at each
// completion of a release, stopped (with a reason) when nothing is left or
// its timer runs out.
void wlan_ps_ap_cabq_start(wlan_ps_ap_vdev_instance* inst);
void wlan_ps_ap_cabq_release(wlan_ps_ap_vdev_instance* inst, uint32_t first, uint32_t second);
void wlan_ps_ap_cabq_stop(wlan_ps_ap_vdev_instance* inst, uint32_t reason);
