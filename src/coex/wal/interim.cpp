// Interim definitions of the lower-MAC coexistence layer, until it lands:
// each does the least its callers rely on and records its call (interim.h).
#include "coex/wal/interim.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"

// ---- Set-up

WLAN_BSS interim_wal_coex_counts interim_wal_coex_calls;

// Stands in for the coexistence set-up: records the mode it was given and
// registers the PA thread's request message.
void wal_coex_soc_attach(uint32_t, uint32_t max_vdevs, uint32_t band_mask, uint32_t hw_mode) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_COEX_PA_MSG, wal_coex_pa_msg_handler);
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

// ---- PA-mute requests

WLAN_BSS interim_wal_coex_pa_state interim_wal_coex_pa;

namespace {
// The shared request area a requester fills before posting.
struct wal_coex_pa_msg {
  uint32_t mac, cmd, a, b, t, client;
};
WLAN_BSS wal_coex_pa_msg wal_coex_pa_shared;

// The request on "WLAN PA": the PA-test client configures the transmit
// grant; any other client is logged.
void wal_coex_pa_mute_run(const wal_coex_pa_msg& m) {
  ++interim_wal_coex_pa.requests;
  if (m.client == WAL_COEX_PA_CLIENT_TEST) {
    Tx_Grant_Config((uint8_t)m.mac, m.cmd, (uint8_t)m.a, (uint8_t)m.b, m.t);
    return;
  }
  ++interim_wal_coex_pa.refused_clients;
  WLAN_MSG(MSG_LEGACY_ERROR,
           "COEX_MWS_PA_MUTE: [Err] PA_MUTE request with client other than PA_TEST! wlan=%d, req=%d, client=%d", m.mac,
           m.b, m.client);
}
}  // namespace

// Stands in for the arbiter's message handler on "WLAN PA": runs a posted
// PA-mute request, then joins the requester waiting at the barrier.
void wal_coex_pa_msg_handler(void*, uint32_t, uint64_t sub, void* msg, void*) {
  if (sub != WAL_COEX_PA_SUB_MUTE || !msg) return;
  wal_coex_pa_mute_run(*static_cast<const wal_coex_pa_msg*>(msg));
  _wlan_thread_barrier_coex_wait_pair();
}

// Stands in for the arbiter's PA-mute request: on "WLAN PA" it runs at
// once; elsewhere it is posted to "WLAN PA" and the caller waits at the
// coexistence barrier. Without a running "WLAN PA" nobody would join the
// barrier: the request is refused with a log instead of leaving its caller
// waiting for ever.
uint32_t wal_coex_pa_mute_request(uint8_t mac, uint32_t cmd, uint8_t a, uint8_t b, uint32_t t, uint8_t client) {
  const wal_coex_pa_msg m = {mac, cmd, a, b, t, client};
  if (cmnos_thread_self_id() == (int32_t)WLAN_THREAD_PA) {
    wal_coex_pa_mute_run(m);
    return WAL_COEX_PA_DONE;
  }
  cmnos_thread_ctxt* pa = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_PA) : nullptr;
  const int32_t self = cmnos_thread_self_id();
  if (!pa || self < 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_coex_pa_mute_request: no \"WLAN PA\" to take the request (mac %u client %u)", mac,
             client);
    return WAL_COEX_PA_REFUSED;
  }
  wal_coex_pa_shared = m;
  cmnos_thread_msg_send_by_any(pa, WAL_COEX_PA_MSG, (uint32_t)self, WAL_COEX_PA_SUB_MUTE, &wal_coex_pa_shared, nullptr);
  return WAL_COEX_PA_POSTED;
}

// Stands in for the transmit grant configuration: recorded.
void Tx_Grant_Config(uint8_t mac, uint32_t cmd, uint8_t a, uint8_t b, uint32_t t) {
  interim_wal_coex_pa_state& s = interim_wal_coex_pa;
  ++s.grant_configs;
  s.last_mac = mac;
  s.last_cmd = cmd;
  s.last_a = a;
  s.last_b = b;
  s.last_t = t;
}

// ---- what the device commands set ----
WLAN_BSS interim_wal_coex_params_state interim_wal_coex_params;
interim_wal_coex_pdev_params* interim_wal_coex_params_of(const wal_pdev* pdev) {
  for (interim_wal_coex_pdev_params& r : interim_wal_coex_params.pdev)
    if (r.pdev == pdev || !r.pdev) {
      r.pdev = pdev;
      return &r;
    }
  return nullptr;
}
// Stands in for the coexistence parameters of the lower MAC: stored by pdev.
void wal_coex_set_param(wal_pdev* pdev, uint32_t param, uint32_t value) {
  interim_wal_coex_pdev_params* r = interim_wal_coex_params_of(pdev);
  if (r && param < INTERIM_WAL_COEX_PARAMS) r->value[param] = value;
}
void wal_coex_set_stats_value(uint32_t value) { interim_wal_coex_params.stats_value = value; }

// ---- the 5 GHz antenna-sharing manager ----
WLAN_BSS int interim_wal_ant_share_answer;
// Stands in for the antenna-sharing manager: every client gets id 1.
int wal_ant_share_5g_register_client(uint32_t) { return 1; }
// Stands in for the 5 GHz antenna-sharing grant: interim_wal_ant_share_answer.
int wlan_ant_share_5g_request(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return interim_wal_ant_share_answer;
}
void wlan_ant_share_5g_release(int, uint32_t) {}
WLAN_BSS uint32_t interim_wal_ant_share_cancels;
// Stands in for the withdrawal of a pending antenna request: counted.
void wal_ant_share_5g_cancel(int) { ++interim_wal_ant_share_cancels; }
WLAN_BSS uint32_t interim_wal_ant_share_remaining_ms;
// Stands in for the antenna-state query: no chain mask, the knob's time left.
void wlan_ant_share_5g_get_ant_state(int, uint32_t* ant_state, uint32_t* remaining_ms) {
  if (ant_state) *ant_state = 0;
  if (remaining_ms)
    *remaining_ms = interim_wal_ant_share_remaining_ms ? interim_wal_ant_share_remaining_ms : WAL_ANT_SHARE_NO_LIMIT_MS;
}
