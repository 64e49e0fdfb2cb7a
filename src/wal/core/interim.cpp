// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"

namespace {
// The hooks kept per lower-MAC device, by the order devices first set one.
struct interim_wal_pdev_hooks {
  wal_pdev* pdev;
  wal_pdev_hook_fn hook[WAL_PDEV_HOOKS];
  void* hook_ctx[WAL_PDEV_HOOKS];
};
}  // namespace

WLAN_BSS interim_wal_pdev_hooks interim_wal_hooks[WAL_MAX_MACS];

// Stands in for the device's hook slots (the scan and beamforming parts of
// the lower MAC): kept, never called.
int wal_pdev_set_hook(wal_pdev* pdev, uint32_t id, wal_pdev_hook_fn fn, void* ctx) {
  if (!pdev || id >= WAL_PDEV_HOOKS) return -1;
  for (interim_wal_pdev_hooks& h : interim_wal_hooks)
    if (h.pdev == pdev || !h.pdev) {
      h.pdev = pdev;
      h.hook[id] = fn;
      h.hook_ctx[id] = ctx;
      return 0;
    }
  return -1;
}
wal_pdev_hook_fn interim_wal_pdev_hook(uint32_t mac, uint32_t id, void** ctx) {
  if (mac >= WAL_MAX_MACS || id >= WAL_PDEV_HOOKS) return nullptr;
  if (ctx) *ctx = interim_wal_hooks[mac].hook_ctx[id];
  return interim_wal_hooks[mac].hook[id];
}
// Stands in for the antenna-sharing manager: every client gets id 1.
int wal_ant_share_5g_register_client(uint32_t) { return 1; }

// ---- later WAL modules the SoC and pdev attaches call -------------------------------

// Stand in for the rate control of a pdev: nothing yet.
void wal_rc_pdev_init_chainmask(wal_pdev*) {}

CMNOS_ASSERT_FILE("wal_interim");
WLAN_BSS uint32_t interim_wal_perf_counters[2][5];
namespace {
uint32_t interim_pdev_mac(wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace
// Stands in for the lower-MAC object's counter.
uint32_t wal_pdev_perf_counter(wal_pdev* p) { return p ? interim_wal_perf_counters[interim_pdev_mac(p)][2] : 0; }
// ---- the lower-MAC device settings of the device-wide commands -------------------------
#include "wal/core/obj/wal_pdev_cfg.h"

WLAN_BSS interim_wal_soc_state interim_wal_soc;

namespace {
// The state of a real pdev, by its pdev id.
interim_wal_pdev_state* interim_pd(wal_pdev* p) { return &interim_wal_soc.pdev[interim_pdev_mac(p)]; }
}  // namespace

void interim_wal_pdev_raise_event(uint32_t mac, uint32_t type, uint32_t sub, uint32_t value) {
  if (!g_wal_soc || mac >= g_wal_soc->num_macs) return;
  wal_pdev* pdev = wal_soc_get_pdev_handle(mac);
  if (!pdev) return;
  wal_pdev_event ev{};
  if (wal_pdev_event_payload_bytes(type) == 4) {
    ev.data[0] = value;
  } else {
    ev.data[0] = sub;
    ev.data[1] = value;
  }
  zn_wal_phy_dev_deliver_event(pdev, &ev, type);
}
void interim_wal_temperature_sample(int32_t t) {
  interim_wal_soc.temperature = t;
  wal_pdev_temp_reading(t);
  if (wal_temp_hook_fn hook = wal_pdev_temp_report_hook()) hook(t);
}

// Stand in for the lower MAC's other device settings: each value is stored.
int wal_pdev_set_param_sel(wal_pdev* p, uint32_t sel, uint32_t value) {
  if (sel < 2) interim_pd(p)->param_sel[sel] = value;
  return 0;
}
int wal_pdev_phy_set(wal_pdev* p, uint32_t sel, uint32_t value) {
  if (sel < 3) interim_pd(p)->phy_sel[sel] = value;
  return 0;
}
void wal_pdev_set_flag(wal_pdev* p, uint32_t flag, uint32_t value) {
  if (flag < WAL_PDEV_FLAGS) interim_pd(p)->flags[flag] = value;
}
void wal_pdev_set_limit(wal_pdev* p, uint32_t value) { interim_pd(p)->limit = value; }
void wal_set_dev_wide_values(uint32_t value) { interim_wal_soc.dev_wide_value = value; }
// Stand in for the device counters: values derived from the MAC and the index.
void wal_pdev_get_counters(wal_pdev* p, uint32_t* w) {
  const uint32_t m = p ? interim_pdev_mac(p) : 0;
  for (uint32_t i = 0; i < 10; ++i) w[i] = 1000 * (m + 1) + i;
}
void wal_soc_get_time_counters(uint32_t* w) {
  w[0] = 0;
  w[1] = cmnos_get_time_ms();
  w[2] = 0;
}
int32_t wal_soc_get_temperature(void) { return interim_wal_soc.temperature; }
void wal_rx_filter_set_bits(wal_pdev* p, uint32_t bits) { interim_pd(p)->rx_filter |= bits; }
void tx_send_set_active_ppdu_duration(wal_pdev* p, uint32_t cls, uint32_t duration) {
  interim_pd(p)->ppdu_class = cls;
  interim_pd(p)->ppdu_duration = duration;
}
// Stands in for the coexistence parameters of the lower MAC: stored.
void wal_coex_set_param(wal_pdev* p, uint32_t param, uint32_t value) {
  if (param < 32) interim_pd(p)->coex[param] = value;
}
void wal_coex_set_stats_value(uint32_t value) { interim_wal_soc.stats_coex_value = value; }

// ---- the lower-MAC vdev's voltage corner and the per-MAC values -----------------------
// The corner is kept in interim_wal_vdevs by vdev id, the per-MAC values by pdev id.
WLAN_BSS interim_wal_vdev_rec interim_wal_vdevs[INTERIM_WAL_VDEVS];
WLAN_BSS uint32_t interim_wal_pdev_band_mode[WAL_MAX_MACS];
WLAN_BSS uint32_t interim_wal_pdev_corner_bitmap[WAL_MAX_MACS];
WLAN_BSS int interim_wal_ant_share_answer;

namespace {
// The record of the vdev's id.
const interim_wal_vdev_rec* rec_of(const wal_vdev* v) {
  return v && v->vdev_id < INTERIM_WAL_VDEVS ? &interim_wal_vdevs[v->vdev_id] : nullptr;
}
uint32_t mac_of(const wal_pdev* p) { return p->pdev_id % WAL_MAX_MACS; }
}  // namespace

// Stand in for the voltage-corner inputs: the knobs above.
uint32_t wal_vdev_get_voltage_corner(const wal_vdev* v) {
  const interim_wal_vdev_rec* r = rec_of(v);
  return r ? r->corner : 0;
}
uint32_t wal_pdev_get_band_mode(const wal_pdev* p) { return p ? interim_wal_pdev_band_mode[mac_of(p)] : 0; }
uint32_t wal_pdev_get_voltage_corner_bitmap(const wal_pdev* p) {
  return p ? interim_wal_pdev_corner_bitmap[mac_of(p)] : 0;
}
// Stands in for the 5 GHz antenna-sharing grant: interim_wal_ant_share_answer.
int wlan_ant_share_5g_request(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return interim_wal_ant_share_answer;
}
void wlan_ant_share_5g_release(int, uint32_t) {}
WLAN_DATA int interim_wal_sta_sta_supported = 1;
// Stands in for the two-station capability: the knob (on).
int wal_soc_sta_sta_supported(void) { return interim_wal_sta_sta_supported; }

// ---- the SoC object's data-path words (wal_soc_dp.h) -----------------------------
namespace {
// The A-MPDU limit bytes of a lower-MAC vdev, by vdev id (the vdev record
// has no place for them yet).
struct interim_wal_vdev_ampdu {
  const wal_vdev* vdev;
  uint8_t limit[2];
};
}  // namespace
WLAN_BSS wal_soc_dp_state interim_wal_soc_dp;
WLAN_BSS interim_wal_vdev_ampdu interim_wal_ampdu[WAL_SOC_VDEV_TABLE];

// Stands in for the SoC object's data-path words: all zero, the size of the
// SoC's vdev table (at most WAL_SOC_VDEV_TABLE ids).
wal_soc_dp_state* wal_soc_dp(void) {
  const uint32_t ids = g_wal_soc && g_wal_soc->vdev_by_id ? g_wal_soc->cfg.max_vdevs : 0;
  // Written only when they change: every thread asks, and the words are
  // settled once the SoC is attached.
  const uint32_t size = ids < WAL_SOC_VDEV_TABLE ? ids : (uint32_t)WAL_SOC_VDEV_TABLE;
  if (interim_wal_soc_dp.vdev_table_size != size) interim_wal_soc_dp.vdev_table_size = size;
  if (interim_wal_soc_dp.ipa_offload != interim_wal_soc_ipa_offload)
    interim_wal_soc_dp.ipa_offload = interim_wal_soc_ipa_offload;
  return &interim_wal_soc_dp;
}
// Stands in for the pdev count of the SoC: the MACs of its attach.
uint32_t wal_soc_get_pdev_count(void) { return g_wal_soc ? g_wal_soc->num_macs : 0; }
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev) { return pdev ? pdev->pdev_id : 0; }
static interim_wal_vdev_ampdu* interim_ampdu_of(const wal_vdev* vdev) {
  if (!vdev || vdev->vdev_id >= WAL_SOC_VDEV_TABLE) return nullptr;
  interim_wal_vdev_ampdu* a = &interim_wal_ampdu[vdev->vdev_id];
  if (a->vdev != vdev) *a = {vdev, {0, 0}};  // another vdev of that id: its limits start at 0
  return a;
}
void wal_vdev_set_ampdu_limits(wal_vdev* vdev, uint8_t limit) {
  if (interim_wal_vdev_ampdu* a = interim_ampdu_of(vdev)) a->limit[0] = a->limit[1] = limit;
}
uint8_t wal_vdev_get_ampdu_limit(const wal_vdev* vdev, uint32_t which) {
  interim_wal_vdev_ampdu* a = interim_ampdu_of(vdev);
  return a && which < 2 ? a->limit[which] : 0;
}

// ---- radio and traffic configuration (wal_vdev.h) -----------------------------
WLAN_DATA interim_wal_traffic_state interim_wal_traffic = {{}, 0, {64, 32}, 0, 0};
namespace {
struct interim_wal_cfg_slot {
  const wal_vdev* vdev;
  wal_vdev_cfg cfg;
};
WLAN_BSS interim_wal_cfg_slot interim_wal_cfgs[WAL_SOC_VDEV_TABLE];
}  // namespace
// Stands in for the vdev record's configuration words, by vdev id (a new
// vdev of an id starts from zero).
wal_vdev_cfg* wal_vdev_cfg_of(const wal_vdev* vdev) {
  if (!vdev || vdev->vdev_id >= WAL_SOC_VDEV_TABLE) return nullptr;
  interim_wal_cfg_slot& s = interim_wal_cfgs[vdev->vdev_id];
  if (s.vdev != vdev) s = {vdev, {}};
  return &s.cfg;
}
// Stands in for the transmit queue's WMM update: the parameters are kept.
void wal_tx_send_update_wmm_params(wal_vdev* vdev, uint32_t ac, const wal_wmm_ac_params* p) {
  ++interim_wal_traffic.wmm_updates;
  if (vdev && vdev->vdev_id < INTERIM_WAL_VDEVS && ac < 4) interim_wal_traffic.wmm[vdev->vdev_id][ac] = *p;
}
// Stands in for the MAC's aggregation limits: the knobs.
uint32_t wal_pdev_aggr_limit(const wal_pdev*, uint32_t which) { return interim_wal_traffic.aggr_limit[which & 1]; }
// Stand in for the receive-filter switch: the state is kept unless the knob refuses.
int wal_vdev_filter_state_set(wal_vdev* vdev, uint32_t state) {
  if (interim_wal_traffic.filter_refuse) return -1;
  if (wal_vdev_cfg* c = wal_vdev_cfg_of(vdev)) c->filter_state = state;
  return 0;
}
void wal_vdev_filter_fallback(wal_vdev*) { ++interim_wal_traffic.filter_fallbacks; }

// ---- multicast hash and beacon bitmap of the vdev code ----------
WLAN_BSS interim_wal_vdev_hw_state interim_wal_vdev_hw;
// Stand in for the receive path's multicast hash filter: counted, the last hash kept.
void wal_rx_reset_mcast_filter_mac_addr_hash(wal_vdev* v) {
  if (v && v->pdev) ++interim_wal_vdev_hw.mcast_resets[mac_of(v->pdev)];
}
void wal_rx_set_mcast_filter_mac_addr_hash(wal_vdev* v, uint64_t hash) {
  if (!v || !v->pdev) return;
  ++interim_wal_vdev_hw.mcast_sets[mac_of(v->pdev)];
  interim_wal_vdev_hw.mcast_hash[mac_of(v->pdev)] = hash;
}
// Stands in for the beacon module's per-group beacon bitmap: the knob.
uint32_t wal_pdev_vdev_beacon_bitmap(wal_pdev* p, uint32_t group) {
  return p && group < 2 ? interim_wal_vdev_hw.beacon_bitmap[mac_of(p)][group] : 0;
}
