// kpower idle times and the low-RSSI mark of a station link.
//
// The idle time before a link where power save is allowed announces sleep
// follows the load of its home channel: a busier channel keeps the link
// awake longer. While the host sleeps one short table is used; while it is
// awake the table is chosen by the latency the host asked for (the latency
// client's value, parameter 28), and a weak beacon on an access point with
// the second capability takes the row's weak-signal value.
#include "wlan/power/wlan_kpower.h"

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/wlan_powersave_sta.h"

namespace {

WLAN_BSS const wlan_kpower_dev_ops* g_kpower_ops;

constexpr uint32_t WOW_HOST_AWAKE = 0;
constexpr uint32_t HM_LOW_RSSI = 1u << 14;
constexpr uint32_t BCN_RSSI_NONE = 128;

// One row: load threshold; 2.4 GHz first and second, 5 GHz first and
// second timeout; the weak-signal value (ms).
struct idle_row {
  uint8_t load;
  uint16_t t24[2], t5[2], weak;
};
struct idle_table {
  const idle_row* rows;
  uint32_t count;
};
constexpr idle_row kAsleep[] = {{15, {15, 0}, {15, 0}, 15}, {30, {15, 0}, {15, 0}, 15}, {45, {20, 0}, {20, 0}, 20},
                                {60, {25, 0}, {25, 0}, 25}, {70, {25, 0}, {25, 0}, 25}, {80, {30, 0}, {30, 0}, 30},
                                {90, {30, 0}, {30, 0}, 30}};
constexpr idle_row kAwake0[] = {{15, {50, 25}, {50, 25}, 150},  {30, {50, 25}, {50, 25}, 150},
                                {45, {50, 25}, {50, 25}, 150},  {60, {50, 25}, {50, 25}, 150},
                                {70, {50, 35}, {50, 35}, 200},  {80, {100, 45}, {100, 45}, 200},
                                {90, {200, 0}, {200, 0}, 200}};
constexpr idle_row kAwake1[] = {{45, {50, 25}, {50, 25}, 150}, {70, {100, 35}, {100, 35}, 200},
                                {100, {200, 0}, {200, 0}, 200}};
constexpr idle_row kAwake2[] = {{70, {100, 35}, {100, 35}, 200}, {100, {200, 0}, {200, 0}, 200}};
constexpr idle_table kAwake[] = {{kAwake0, 7}, {kAwake1, 3}, {kAwake2, 2}};
constexpr uint32_t kAwakeTables = sizeof(kAwake) / sizeof(kAwake[0]);

// The fetch waits: thresholds 40 and 70; (normal, weak signal) per row.
constexpr uint8_t kFetchLoad[] = {40, 70};
constexpr uint16_t kFetchMs[3][2] = {{50, 150}, {100, 200}, {200, 200}};

uint32_t load_of(wlan_vdev* v) {
  const int32_t l = g_kpower_ops && g_kpower_ops->chan_load_avg ? g_kpower_ops->chan_load_avg(v) : -1;
  return l < 0 ? 0 : l > 100 ? 100 : (uint32_t)l;
}
uint32_t rssi_of(wlan_vdev* v) {
  return g_kpower_ops && g_kpower_ops->bcn_rssi ? g_kpower_ops->bcn_rssi(v) : BCN_RSSI_NONE;
}
bool host_awake(const wlan_vdev* v) { return wlan_wow_get_state(v->dev) == WOW_HOST_AWAKE; }
bool weak_signal(const wlan_ps_sta_instance* in) {
  return (in->host_mode & WLAN_PS_STA_HM_AP_CAP2) && (rssi_of(in->vdev) & ~1u) <= WLAN_KPOWER_WEAK_RSSI;
}
// The row: how many of the table's rows but its last have their threshold at or below the load.
uint32_t row_of(const idle_table& t, uint32_t load) {
  uint32_t r = 0;
  for (uint32_t i = 0; i + 1 < t.count; ++i) r += t.rows[i].load <= load;
  return r;
}

}  // namespace

void wlan_kpower_register_dev_ops(const wlan_kpower_dev_ops* ops) { g_kpower_ops = ops; }

uint32_t wlan_kpower_idle_timeout(wlan_ps_sta_instance* in, uint32_t second) {
  if (!in || !in->vdev || !in->vdev->dev) return 0;
  wlan_vdev* v = in->vdev;
  const uint32_t load = load_of(v), sel = second ? 1 : 0;
  const bool low_band = !v->chan || v->chan->mhz < WLAN_KPOWER_LOW_BAND_MHZ;
  const bool awake = host_awake(v);
  idle_table t = {kAsleep, 7};
  if (awake) {
    uint32_t index = in->params.latency;
    if (index >= kAwakeTables) {
      // The latency manager's levels go to 3; the tables stop at 2.
      WLAN_MSG(MSG_LEGACY_MED, "kpower: vdev %u latency value %u, table %u used", v->id, index, kAwakeTables - 1);
      index = kAwakeTables - 1;
    }
    t = kAwake[index];
  }
  const idle_row& r = t.rows[row_of(t, load)];
  uint32_t ms = low_band ? r.t24[sel] : r.t5[sel];
  if (awake && !sel && weak_signal(in)) ms = r.weak;
  return ms * 1000;
}

uint32_t wlan_kpower_fetch_timeout(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev) return 0;
  const uint32_t load = load_of(in->vdev);
  uint32_t row = 0;
  for (uint8_t th : kFetchLoad) row += th <= load;
  return (uint32_t)kFetchMs[row][weak_signal(in) ? 1 : 0] * 1000;
}

void wlan_kpower_chan_load_start(wlan_vdev* v) {
  if (g_kpower_ops && g_kpower_ops->chan_load_start) g_kpower_ops->chan_load_start(v);
}

void wlan_kpower_set_idle_time(wlan_vdev* v, uint32_t second) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  uint32_t t = wlan_kpower_idle_timeout(in, second);
  if (t < WLAN_KPOWER_MIN_IDLE_US && (in->status & WLAN_PS_STA_ST_ALLOWED2)) t = WLAN_KPOWER_MIN_IDLE_US;
  wlan_ps_sta_set_param(in, WLAN_PS_STA_PARAM_PS_IDLE_TIME, t);
}

uint32_t wlan_ps_sta_check_low_rssi_is_detected(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev) return 0;
  if (!g_kpower_ops || !g_kpower_ops->bcn_rssi_dbm) return (in->host_mode & HM_LOW_RSSI) ? 1 : 0;
  const int32_t rssi = g_kpower_ops->bcn_rssi_dbm(in->vdev);
  if (rssi <= WLAN_KPOWER_LOW_RSSI_SET_DBM) in->host_mode |= HM_LOW_RSSI;
  else if (rssi > WLAN_KPOWER_LOW_RSSI_CLEAR_DBM) in->host_mode &= ~HM_LOW_RSSI;
  const uint32_t low = (in->host_mode & HM_LOW_RSSI) ? 1 : 0;
  WLAN_MSG(MSG_LEGACY_MED, "rssi_avg=%0d, low_rssi_is_detected=%d", rssi, low);
  return low;
}
