// The access point's power save, upper part: an instance per vdev, the TIM
// element of each beacon, the power-save words of the beacon alert, and the
// messages that feed the lower part on the power-save thread.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;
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
// Writes the vdev's TIM element at `out` (at most `cap` bytes) and steps
// the beacon offload's DTIM count; its length (0 when it does not fit).
uint32_t wlan_ps_ap_create_tim(wlan_vdev* vdev, uint8_t* out, uint32_t cap);
// The nine power-save words of the vdev's beacon-alert record.
void wlan_ps_ap_fill_swba_info(wlan_vdev* vdev, uint8_t* words9);
// WMI 0xe001 ("WLAN RT").
void wlan_ps_wmi_ap_set_peer_param(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_ps_ap_vdev_notify(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
