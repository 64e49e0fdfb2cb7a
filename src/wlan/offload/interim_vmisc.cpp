// Interim definition of the wake-on-WLAN state that the own-beacon path
// reads, until wake-on-WLAN lands.
#include "os/wlan_data.h"
#include "wlan/offload/offload_api.h"

WLAN_BSS uint8_t interim_wow_state;
// Stands in for the wake-on-WLAN context's state byte: what the test set.
uint8_t wlan_wow_get_state(wlan_dev*) { return interim_wow_state; }

WLAN_BSS interim_offload_vmisc_state interim_offload_vmisc;
// Stands in for the wake-on-WLAN event table: the knob's bits.
int _wow_is_evt_enabled(uint32_t id) { return id < 32 && (interim_offload_vmisc.wow_events_enabled >> id & 1) ? 1 : 0; }
// Stands in for the host wake-up: counted, the reason kept.
void _wow_wakeup_host(uint32_t, uint32_t reason, uint32_t) {
  ++interim_offload_vmisc.wakeups;
  interim_offload_vmisc.last_wake_reason = reason;
}
// Stand in for the beacon-transmit offload's notifications: one client kept,
// the test calls it.
int wlan_beacon_tx_offload_register_cb(wlan_vdev*, wlan_beacon_tx_offload_cb cb, void* ctx) {
  interim_offload_vmisc.bcn_tx_cb = cb;
  interim_offload_vmisc.bcn_tx_ctx = ctx;
  return 0;
}
void wlan_beacon_tx_offload_unregister_cb(wlan_vdev*, wlan_beacon_tx_offload_cb cb, void* ctx) {
  if (interim_offload_vmisc.bcn_tx_cb != cb || interim_offload_vmisc.bcn_tx_ctx != ctx) return;
  interim_offload_vmisc.bcn_tx_cb = nullptr;
  interim_offload_vmisc.bcn_tx_ctx = nullptr;
}
// Stands in for the latency manager's client list: the last client kept.
int wlan_wlm_register_client(wlan_vdev*, wlan_wlm_client_fn fn, wlan_vdev* arg, uint32_t id) {
  interim_offload_vmisc.wlm_fn = fn;
  interim_offload_vmisc.wlm_vdev = arg;
  interim_offload_vmisc.wlm_client = id;
  return 0;
}
