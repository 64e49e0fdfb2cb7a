// Interim definitions of the coexistence contexts and calls a channel change
// uses, until the lower MAC's coexistence lands: both contexts exist from
// the start (MAC 0 on 2.4 GHz, MAC 1 on none, mode 0) and every call is
// recorded.
#include "coex/wal/interim_chan.h"
#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_wal_coex_chan_state interim_wal_coex_chan;
WLAN_DATA wal_coex_main_ctx interim_wal_coex_main = {{WAL_COEX_BAND_2G, WAL_COEX_BAND_NONE}, {0, 0}, 0};
WLAN_BSS wal_coex_sched_ctx interim_wal_coex_sched;
WLAN_DATA wal_coex_main_ctx* wal_coex_ctxt = &interim_wal_coex_main;
WLAN_DATA wal_coex_sched_ctx* wal_coex_sched_ctxt = &interim_wal_coex_sched;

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
