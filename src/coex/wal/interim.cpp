// Interim definitions of the lower-MAC coexistence layer, until it lands:
// each does the least its callers rely on and records its call (interim.h).
#include "coex/wal/interim.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

// ---- Set-up

WLAN_BSS interim_wal_coex_counts interim_wal_coex_calls;

// Stands in for the coexistence set-up: records the mode it was given.
void wal_coex_soc_attach(uint32_t, uint32_t max_vdevs, uint32_t band_mask, uint32_t hw_mode) {
  ++interim_wal_coex_calls.attaches;
  interim_wal_coex_calls.band_mask = band_mask;
  interim_wal_coex_calls.hw_mode = hw_mode;
  interim_wal_coex_calls.max_vdevs = max_vdevs;
}

// ---- Hardware-mode change

WLAN_BSS interim_wal_coex_mode_state interim_wal_coex_mode;

// Stands in for the coexistence mode change: the mode and band mask kept.
void wal_coex_soc_mode_change(uint32_t mode, uint32_t band_mask) {
  ++interim_wal_coex_mode.mode_changes;
  interim_wal_coex_mode.mode = mode;
  interim_wal_coex_mode.band_mask = band_mask;
}

// ---- Contexts and calls of the channel change

// Both contexts exist from the start (MAC 0 on 2.4 GHz, MAC 1 on none,
// mode 0); every call is recorded.
WLAN_BSS interim_wal_coex_chan_state interim_wal_coex_chan;
WLAN_DATA wal_coex_main_ctx interim_wal_coex_main = {{WAL_COEX_BAND_2G, WAL_COEX_BAND_NONE}, {0, 0}, 0};
WLAN_BSS wal_coex_sched_ctx interim_wal_coex_sched;
WLAN_DATA wal_coex_main_ctx* wal_coex_ctxt = &interim_wal_coex_main;
WLAN_DATA wal_coex_sched_ctx* wal_coex_sched_ctxt = &interim_wal_coex_sched;

// Stand in for the MAC state notification, the transmit alternative
// parameters and the MWS events: recorded.
void wal_coex_mac_state_notify(uint32_t, uint32_t value, uint32_t) { ++interim_wal_coex_chan.notifies[value & 1]; }
void wal_coex_update_tx_alt_params(wal_pdev*, uint32_t value) {
  ++interim_wal_coex_chan.tx_alt_updates;
  interim_wal_coex_chan.last_tx_alt = value;
}
void wal_mwscoex_event_notify(uint32_t event, uint32_t) {
  ++interim_wal_coex_chan.mws_events;
  interim_wal_coex_chan.last_mws_event = event;
}
// Stands in for the timer arm: counted (the interim context has no timer).
void wal_coex_timer_arm(cmnos_timer*) { ++interim_wal_coex_chan.timer_arms; }

// ---- Pdev parameter setters

WLAN_BSS uint32_t interim_wal_coex_pdev_setter[WAL_COEX_PDEV_SETTERS];

// Stands in for the four coexistence setters: kept.
void wal_coex_pdev_setters(uint32_t which, uint32_t value) {
  if (which < WAL_COEX_PDEV_SETTERS) interim_wal_coex_pdev_setter[which] = value;
}

// ---- State records of the vdev reports

WLAN_BSS uint32_t interim_wal_mwscoex_fills;

// Stands in for the coexistence state records: a recognisable pattern.
void wal_mwscoex_get_state_info(uint32_t kind, uint8_t* rec, uint32_t len) {
  ++interim_wal_mwscoex_fills;
  memset(rec, (int)(0xc0 + kind), len);
}

// ---- Calibration permission and factory-test channel notice

WLAN_BSS interim_wal_coex_cal_state interim_wal_coex_cal;

// Stands in for the calibration permission: always allowed, counted.
uint32_t wal_coex_phy_cal_cb(uint8_t, const halphy_channel*, uint32_t start) {
  ++interim_wal_coex_cal.cal_calls;
  interim_wal_coex_cal.last_start = start;
  return 1;
}
// Stands in for the factory-test channel notice: the last one kept.
void wal_coex_policy_ftm_set_chan(uint32_t action, uint16_t mhz, uint8_t mac_id) {
  ++interim_wal_coex_cal.ftm_calls;
  interim_wal_coex_cal.ftm_action = action;
  interim_wal_coex_cal.ftm_mhz = mhz;
  interim_wal_coex_cal.ftm_mac = mac_id;
}
