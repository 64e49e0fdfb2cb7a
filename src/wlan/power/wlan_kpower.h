// kpower: the idle times of a station link where power save is allowed,
// chosen by the load of its home channel, the host's state, the latency the
// host asked for and a weak signal; the low-RSSI mark of the link; and the
// link's awake history, from which it decides whether the link is busy,
// whether to stay awake a little longer after a doze and whether its access
// point announces frames it never delivers (a rogue access point).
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
  uint32_t (*chan_load_elapsed)(wlan_vdev* vdev);  // microseconds the running sample has run, 0 none
  void (*chan_load_update)(wlan_vdev* vdev);   // closes the running sample into the average
};
// Starts a new channel-load sample of the vdev's home channel.
void wlan_kpower_chan_load_start(wlan_vdev* vdev);
// Closes the sample that has run longer than `us` (the next one follows).
void wlan_kpower_chan_load_close_after(wlan_vdev* vdev, uint32_t us);
void wlan_kpower_register_dev_ops(const wlan_kpower_dev_ops* ops);

enum : uint32_t {
  WLAN_KPOWER_MIN_IDLE_US = 15000,     // floor of parameter 21 while power save is allowed
  WLAN_KPOWER_WEAK_RSSI = 25,          // beacon RSSI value (low bit ignored) at or below: weak signal
  WLAN_KPOWER_LOW_BAND_MHZ = 3000,
};
enum : int32_t { WLAN_KPOWER_LOW_RSSI_SET_DBM = -71, WLAN_KPOWER_LOW_RSSI_CLEAR_DBM = -54 };

// One closed awake period of the link: the bytes the peer's two traffic
// counters (transmit, receive) moved over it, its start and end, and what
// changed. The open period keeps the counters and the peer's activity times
// at its start. Times are the low words of the millisecond and microsecond
// clocks: records live at most 2 s and activity times are only compared for
// a change, so the low words tell as much in less room (every station
// instance keeps ten records).
enum : uint32_t { WLAN_KPOWER_HISTORY = 10 };
struct wlan_kpower_rec {
  uint32_t tx_bytes, rx_bytes;
  uint32_t start_ms, end_ms;
  uint8_t tx_changed, rx_changed;
  uint8_t fetched;              // a fetch by waking was in progress at the end
};
struct wlan_kpower_open_rec {
  uint32_t tx0, rx0;            // the counters at the start
  uint32_t start_ms;
  uint32_t tx_act, rx_act;      // the peer's last transmit and receive activity at the start
  uint32_t mgmt_act;            // and its last management activity
};
struct wlan_kpower_history {
  wlan_kpower_rec rec[WLAN_KPOWER_HISTORY];   // the closed periods, oldest first
  uint32_t count;
  wlan_kpower_open_rec open;
  uint64_t wake_start_ms;       // the long-wake accumulator: start of the awake period
  uint64_t wake_acc_ms;         // and the awake time accumulated
};

// The awake histories: as many as MACs, since only a MAC's single station
// may use power save and so kpower. An up link takes a free one (none left:
// it keeps none, and kpower sees an empty history) and gives it back when it
// goes down or is deleted.
void wlan_kpower_history_attach(wlan_ps_sta_instance* instance);
void wlan_kpower_history_detach(wlan_ps_sta_instance* instance);
// Every history free again (the instance pool's initialisation).
void wlan_kpower_history_reset_all(void);
// The awake history: a record opens at the entry of the awake states (unless
// one is open) and closes at their exit; the close runs the long-wake
// accounting and the rogue-AP check.
void wlan_kpower_history_open(wlan_ps_sta_instance* instance);
void wlan_kpower_history_close(wlan_ps_sta_instance* instance);
// The history's records dropped (vdev up) and the long-wake accumulator cleared.
void wlan_kpower_reset_counters(wlan_ps_sta_instance* instance);
void wlan_kpower_reset_accumulators(wlan_ps_sta_instance* instance);
// Whether the peer received anything since the open record started (its
// receive or management activity moved); false without an open record.
bool wlan_kpower_rx_since_open(wlan_ps_sta_instance* instance);
// The records that ended with a fetch by waking and received nothing.
uint32_t wlan_kpower_fetch_without_rx(const wlan_ps_sta_instance* instance);
// The busy check of the evaluation: the history's rates, its transmit and
// receive changes and its average awake time.
bool wlan_kpower_link_busy(wlan_ps_sta_instance* instance);
// Whether the history makes kpower unsuitable for the link.
bool wlan_kpower_unsuitable(wlan_ps_sta_instance* instance);
// The stay-awake decision at the entry of the doze, on the last awake time.
bool wlan_kpower_stay_awake(wlan_ps_sta_instance* instance, uint64_t awake_us);
// The rogue-AP check at the end of an awake period.
void wlan_kpower_check_if_rogue_ap_is_detected(wlan_ps_sta_instance* instance);
// Arms the data-wait timer (40000 us) while power save is allowed.
void wlan_kpower_data_wait_arm(wlan_ps_sta_instance* instance);
// Sets or clears the kpower request (status bit 29) of a station vdev.
void wlan_ps_sta_kpower_request(wlan_vdev* vdev, uint32_t request, uint32_t arg);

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
