// kpower: the idle times of a station link where power save is allowed,
// chosen by the load of its home channel, the host's state, the latency the
// host asked for and a weak signal; and the low-RSSI mark of the link.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_ps_sta_instance;

// What kpower reads of the device layer, registered by the device's module
// initialisation (nobody registered: no load known (0 %), beacon RSSI 128).
struct wlan_kpower_dev_ops {
  int32_t (*chan_load_avg)(wlan_vdev* vdev);   // averaged home-channel load in percent, -1 unknown
  uint32_t (*bcn_rssi)(wlan_vdev* vdev);       // the beacon RSSI value above the noise floor
  int32_t (*bcn_rssi_dbm)(wlan_vdev* vdev);    // the beacon RSSI in dBm
  void (*chan_load_start)(wlan_vdev* vdev);    // (re)starts the home channel's load sample
};
// Starts a new channel-load sample of the vdev's home channel.
void wlan_kpower_chan_load_start(wlan_vdev* vdev);
void wlan_kpower_register_dev_ops(const wlan_kpower_dev_ops* ops);

enum : uint32_t {
  WLAN_KPOWER_MIN_IDLE_US = 15000,     // floor of parameter 21 while power save is allowed
  WLAN_KPOWER_WEAK_RSSI = 25,          // beacon RSSI value (low bit ignored) at or below: weak signal
  WLAN_KPOWER_LOW_BAND_MHZ = 3000,
};
enum : int32_t { WLAN_KPOWER_LOW_RSSI_SET_DBM = -71, WLAN_KPOWER_LOW_RSSI_CLEAR_DBM = -54 };

// The idle time in microseconds of the current channel load; `second`
// selects the second timeout of the row.
uint32_t wlan_kpower_idle_timeout(wlan_ps_sta_instance* instance, uint32_t second);
// The wait of the evaluation while a fetch by waking is in progress, microseconds.
uint32_t wlan_kpower_fetch_timeout(wlan_ps_sta_instance* instance);
// Parameter 21 of the vdev's instance = that idle time, raised to 15000 when
// lower while power save is allowed (status bit 23).
void wlan_kpower_set_idle_time(wlan_vdev* vdev, uint32_t second);
// Updates and returns the low-RSSI mark (host-mode bit 14): set at -71 dBm
// and below, cleared above -54 dBm, kept between.
uint32_t wlan_ps_sta_check_low_rssi_is_detected(wlan_ps_sta_instance* instance);
