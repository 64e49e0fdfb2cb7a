// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include <string.h>

#include "hostif/ce/ce_ops.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_vdev.h"
#include "os/cmnos_thread.h"

WLAN_BSS uint32_t interim_wal_cold_boot_cal_calls;
WLAN_BSS uint32_t interim_wal_cold_boot_cal_file_bytes[WAL_COLD_BOOT_CAL_FILES];

// Stands in for the cold-boot calibration plan: it restores the calibration
// files the host holds (the platform asks the host only for those), has
// nothing to calibrate yet and ends by raising the platform thread's
// end-of-calibration bit.
void wal_cold_boot_cal_setup(void*, uint32_t, uint64_t, void*, void*) {
  ++interim_wal_cold_boot_cal_calls;
  for (uint32_t f = 0; f < WAL_COLD_BOOT_CAL_FILES; ++f) {
    uint32_t size = 0;
    cmnos_plat_cal_file_fetch(f, &size);
    interim_wal_cold_boot_cal_file_bytes[f] = size;
  }
  cmnos_plat_service_signal(CMNOS_PLAT_SIG_COLD_BOOT_DONE);
}

namespace {
// The interim SoC: two MACs; hardware mode 0 one PHY on both bands with two
// chains, mode 1 (DBS) PHY 0 on 5 GHz and PHY 1 on 2.4 GHz, one chain each.
constexpr wal_phy_cap_entry interim_phy(uint32_t bands, uint16_t mask) {
  wal_phy_cap_entry p{};
  p.rx_ldpc = 1;
  p.rx_stbc = 1;
  p.tx_stbc = 1;
  p.feature_bits = 0x13;  // SU beamformer and beamformee, HT flag 1
  p.chainmask_2g[0] = p.chainmask_2g[1] = (bands & 2) ? mask : 0;
  p.chainmask_5g[0] = p.chainmask_5g[1] = (bands & 1) ? mask : 0;
  p.bands = bands;
  p.bandwidth = 2;
  p.supported_modes = 0x1f;
  p.max_ampdu_exp = 7;
  p.max_mpdu_len = 2;
  p.bfee_sts = 3;
  p.sounding_dims = 1;
  return p;
}
constexpr wal_target_caps interim_caps = [] {
  wal_target_caps c{};
  const uint8_t mac[6] = {0x00, 0x03, 0x7f, 0x12, 0x34, 0x56};
  for (int i = 0; i < 6; ++i) c.mac_addr[i] = mac[i];
  c.mac_count = 2;
  c.phy_count = 2;
  for (uint32_t m = 0; m < WAL_HW_MODES; ++m) c.hw_modes[m].mode_id = m;
  c.hw_modes[0].phy_bitmap = 0x1;
  c.hw_modes[0].phy[0] = interim_phy(0x3, 0x3);
  c.hw_modes[1].phy_bitmap = 0x3;
  c.hw_modes[1].phy[0] = interim_phy(0x1, 0x1);
  c.hw_modes[1].phy[1] = interim_phy(0x2, 0x1);
  return c;
}();

struct interim_wal_pdev_rec {
  uint32_t mac;
  uint32_t thread_index;  // the MAC's transmit thread
};
}  // namespace
struct wal_pdev {
  interim_wal_pdev_rec r;
};
struct wal_vdev {
  interim_wal_vdev_rec* r;
  wal_pdev* pdev;
  wal_data_event_fn drained;   // the queues-drained notifier
  void* drained_ctx;
};

WLAN_BSS wal_pdev interim_wal_pdevs[WAL_MAX_MACS];
WLAN_BSS volatile uint8_t interim_wal_soc_suppress_switch;
WLAN_BSS volatile uint8_t interim_wal_soc_not_draining;

// Stands in for the target capabilities of the lower MAC (fixed, above).
void wal_soc_get_target_caps(wal_target_caps* caps) { memcpy(caps, &interim_caps, sizeof *caps); }
// Stands in for the extra MAC addresses of the lower MAC: none.
uint32_t wal_soc_get_extra_mac_addrs(uint8_t (*)[6], uint32_t) { return 0; }
// Stands in for the lower-MAC attach: one device per MAC.
int wal_soc_attach(const wal_soc_attach_params* p, wal_pdev** devs, uint32_t max_devs) {
  if (!p || p->mac_count == 0 || p->mac_count > WAL_MAX_MACS || p->mac_count > max_devs) return -1;
  for (uint32_t i = 0; i < p->mac_count; ++i) {
    interim_wal_pdevs[i].r.mac = i;
    interim_wal_pdevs[i].r.thread_index = WLAN_THREAD_TAC0 + i;
    devs[i] = &interim_wal_pdevs[i];
  }
  return 0;
}
// Stands in for the hardware-mode switch: nothing to program yet.
void wal_soc_switch_mode(uint32_t) {}
// Stands in for the lower-MAC event registration: accepted, never fired.
int wal_pdev_register_event_handler(wal_pdev* pdev, wal_pdev_event_handler h, void*, uint32_t) {
  return pdev && h ? 0 : -1;
}
// Stands in for the antenna-sharing manager: every client gets id 1.
int wal_ant_share_5g_register_client(uint32_t) { return 1; }
// Stands in for the board-data feature check: off.
int wal_soc_bdf_feature_enabled(void) { return 0; }
// Stands in for the SoC object: only its suppression switch and
// host-not-draining flag, registered with the copy engines.
void wal_soc_init(void) {
  static const ce_wal_ops ops = {&interim_wal_soc_suppress_switch, &interim_wal_soc_not_draining};
  ce_wal_register(&ops);
}
int wal_soc_events_suppressed(void) { return interim_wal_soc_suppress_switch && interim_wal_soc_not_draining; }

CMNOS_ASSERT_FILE("wal_interim");
WLAN_BSS uint32_t interim_wal_perf_counters[2][5];
namespace {
uint32_t interim_pdev_mac(wal_pdev* p) { return p ? p->r.mac % WAL_MAX_MACS : 0; }
}  // namespace
// Stands in for the per-vdev transmit statistics: the counters a test sets.
uint32_t wal_vdev_tx_per_ac_stats(wal_pdev* p, uint32_t idx) {
  A_ASSERT(idx >= 1 && idx <= 28);
  if (!p) return 0;
  return idx == 2 ? interim_wal_perf_counters[interim_pdev_mac(p)][0]
         : idx == 3 ? interim_wal_perf_counters[interim_pdev_mac(p)][1] : 0;
}
// Stands in for the per-vdev receive statistics.
uint32_t wal_vdev_rx_per_ac_stats(wal_pdev* p, uint32_t idx) {
  A_ASSERT(idx >= 1 && idx <= 8);
  if (!p) return 0;
  return idx == 1 ? interim_wal_perf_counters[interim_pdev_mac(p)][3]
         : idx == 2 ? interim_wal_perf_counters[interim_pdev_mac(p)][4] : 0;
}
// Stands in for the lower-MAC object's counter.
uint32_t wal_pdev_perf_counter(wal_pdev* p) { return p ? interim_wal_perf_counters[interim_pdev_mac(p)][2] : 0; }
// ---- the lower-MAC vdev ---------------------------------------------------------------
WLAN_BSS interim_wal_vdev_rec interim_wal_vdevs[16];
WLAN_BSS wal_vdev interim_wal_vdev_objs[16];
WLAN_BSS uint32_t interim_wal_vdev_queued;
WLAN_BSS uint32_t interim_wal_pdev_params[2][64];
WLAN_BSS uint32_t interim_wal_pdev_band_mode[2];
WLAN_BSS uint32_t interim_wal_pdev_corner_bitmap[2];
WLAN_BSS int interim_wal_ant_share_answer;
WLAN_BSS int32_t interim_wal_pm_held[2];

// Stands in for the lower-MAC vdev attach: one record per vdev id.
int wal_vdev_attach(wal_pdev* pdev, wal_vdev** out, const uint8_t*, uint32_t wal_type, uint32_t vdev_id,
                    uint32_t subtype, uint32_t) {
  if (!pdev || !out || vdev_id >= 16 || interim_wal_vdevs[vdev_id].attached) return -1;
  interim_wal_vdev_rec& r = interim_wal_vdevs[vdev_id];
  r = {};
  r.attached = 1;
  r.wal_type = wal_type;
  r.subtype = subtype;
  r.mac_index = pdev->r.mac;
  interim_wal_vdev_objs[vdev_id] = {&r, pdev, nullptr, nullptr};
  *out = &interim_wal_vdev_objs[vdev_id];
  return 0;
}
// Stands in for the lower-MAC vdev detach.
void wal_vdev_detach(wal_vdev* v) {
  if (v) v->r->attached = 0;
}
// Stand in for the lower-MAC vdev's hardware state changes: recorded.
void wal_vdev_start(wal_vdev* v, const uint8_t*, uint32_t) { v->r->started = 1, ++v->r->starts; }
void wal_vdev_up(wal_vdev* v) { v->r->up = 1, ++v->r->ups; }
void wal_vdev_down(wal_vdev* v) { v->r->up = 0, ++v->r->downs; }
void wal_vdev_stop(wal_vdev* v) { v->r->started = 0, ++v->r->stops; }
// Stands in for the lower-MAC vdev parameters: stored.
int wal_vdev_set_param(wal_vdev* v, uint32_t id, uint32_t value) {
  if (!v || id < 1 || id > 51) return -1;
  v->r->params[id] = value;
  return 0;
}
void wal_vdev_field_set(wal_vdev* v, uint32_t field, uint32_t value) {
  if (v && field < WAL_VDEV_FIELDS) v->r->fields[field] = value;
}
uint32_t wal_vdev_field_get(const wal_vdev* v, uint32_t field) {
  return v && field < WAL_VDEV_FIELDS ? v->r->fields[field] : 0;
}
wal_pdev* wal_vdev_get_pdev(const wal_vdev* v) { return v ? v->pdev : nullptr; }
// Stand in for the transmit pauses: the modules' bits.
void wal_vdev_pause_enable(wal_vdev* v, uint32_t module) { v->r->paused |= 1u << (module & 31); }
void wal_vdev_pause_disable(wal_vdev* v, uint32_t module) { v->r->paused &= ~(1u << (module & 31)); }
void wal_vdev_pause_reset(wal_vdev* v) { v->r->paused = 0; }
// Stands in for the data-event notifiers: the queues-drained notifier is
// kept so that interim_wal_vdev_drain can fire it.
int wal_register_data_event_notif(void*, wal_vdev* v, wal_data_event_fn cb, void* ctx, uint32_t mask) {
  if (!v || !cb) return -1;
  v->r->notif_mask |= mask;
  if (mask & WAL_DATA_EV_QUEUES_DRAINED) v->drained = cb, v->drained_ctx = ctx;
  return 0;
}
int wal_unregister_data_event_notif(void*, wal_vdev* v, wal_data_event_fn, uint32_t mask) {
  if (!v) return -1;
  v->r->notif_mask &= ~mask;
  if (mask & WAL_DATA_EV_QUEUES_DRAINED) v->drained = nullptr;
  return 0;
}
// Stand in for the peers' queued-frame sums: interim_wal_vdev_queued.
uint32_t wal_vdev_peers_sum_queued(wal_vdev*) { return interim_wal_vdev_queued; }
uint32_t wal_vdev_peers_sum_cnt8(wal_vdev*) { return 0; }
// Drains the interim queues of vdev `id`: the queues-drained notifier fires.
void interim_wal_vdev_drain(uint32_t id) {
  interim_wal_vdev_queued = 0;
  wal_vdev& v = interim_wal_vdev_objs[id & 15];
  if (v.drained) v.drained(v.drained_ctx, &v, WAL_DATA_EV_QUEUES_DRAINED);
}
// Stand in for the station-id table.
int wal_vdev_staid_alloc(wal_pdev*, wal_vdev* v) { return v ? (v->r->staid = 1, 0) : -1; }
void wal_vdev_staid_free(wal_pdev*, wal_vdev* v) {
  if (v) v->r->staid = 0;
}
// Stand in for the voltage-corner inputs: the knobs above.
uint32_t wal_vdev_get_voltage_corner(const wal_vdev* v) { return v ? v->r->corner : 0; }
uint32_t wal_pdev_get_band_mode(const wal_pdev* p) { return p ? interim_wal_pdev_band_mode[p->r.mac] : 0; }
uint32_t wal_pdev_get_voltage_corner_bitmap(const wal_pdev* p) {
  return p ? interim_wal_pdev_corner_bitmap[p->r.mac] : 0;
}
// Stands in for the lower-MAC pdev parameters: stored.
int wal_pdev_set_param(wal_pdev* p, uint32_t id, uint32_t value) {
  if (!p || id >= 64) return -1;
  interim_wal_pdev_params[p->r.mac][id] = value;
  return 0;
}
uint32_t wal_pdev_get_thread_index(const wal_pdev* p) { return p ? p->r.thread_index : WLAN_THREAD_TAC0; }
// Stands in for the MAC power request: counted.
void wal_pm_request(wal_pdev* p, uint32_t req, uint32_t, const char*, uint32_t, uint32_t) {
  if (p) interim_wal_pm_held[p->r.mac] += req == 2 ? 1 : -1;
}
// Stands in for the 5 GHz antenna-sharing grant: interim_wal_ant_share_answer.
int wlan_ant_share_5g_request(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return interim_wal_ant_share_answer;
}
void wlan_ant_share_5g_release(int, uint32_t) {}
WLAN_DATA int interim_wal_sta_sta_supported = 1;
// Stands in for the two-station capability: the knob (on).
int wal_soc_sta_sta_supported(void) { return interim_wal_sta_sta_supported; }
