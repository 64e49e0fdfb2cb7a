// Interim definitions of what the WLAN abstraction layer core and the
// device's sequences call in the lower MAC where the design names the call
// and what its caller relies on but gives the lower MAC's side no body
// (each section says which); the beacon sends go with the beacon module.
#include "wal/core/interim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "wal/core/zn_wal_vdev.h"

// ---- later WAL modules the SoC and pdev attaches call -------------------------------


CMNOS_ASSERT_FILE("wal_interim");
WLAN_BSS uint32_t interim_wal_perf_counters[2][5];
namespace {
uint32_t interim_pdev_mac(wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace
// Stands in for the lower-MAC object's counter the interval statistics read
// (the design names one 32-bit counter of it, not which).
uint32_t wal_pdev_perf_counter(wal_pdev* p) { return p ? interim_wal_perf_counters[interim_pdev_mac(p)][2] : 0; }
// ---- the lower-MAC device settings of the device-wide commands -------------------------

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
  wal_pdev_temp_reading(t);
  if (wal_temp_hook_fn hook = wal_pdev_temp_report_hook()) hook(t);
}

// Stand in for the lower MAC's other device settings of the device-wide
// parameters (the second setter by selector, the PHY setter by selector,
// the device, MAC and transmit-mode flags, the first limit): each value is
// stored. The parameter table names them only as "a lower-MAC device flag",
// "the lower MAC's PHY setter" and so on.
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
// Stand in for the ten device counters and the three time counters of
// event 0x4014 (what they count is not given): values derived from the MAC
// and the index, the running time in the second time counter.
void wal_pdev_get_counters(wal_pdev* p, uint32_t* w) {
  const uint32_t m = p ? interim_pdev_mac(p) : 0;
  for (uint32_t i = 0; i < 10; ++i) w[i] = 1000 * (m + 1) + i;
}
void wal_soc_get_time_counters(uint32_t* w) {
  w[0] = 0;
  w[1] = cmnos_get_time_ms();
  w[2] = 0;
}

// ---- the lower-MAC vdev's voltage corner and the per-MAC values -----------------------
// The corner is kept in interim_wal_vdevs by vdev id, the per-MAC values by pdev id.
WLAN_BSS interim_wal_vdev_rec interim_wal_vdevs[INTERIM_WAL_VDEVS];
WLAN_BSS uint32_t interim_wal_pdev_band_mode[WAL_MAX_MACS];
WLAN_BSS uint32_t interim_wal_pdev_corner_bitmap[WAL_MAX_MACS];

namespace {
// The record of the vdev's id.
const interim_wal_vdev_rec* rec_of(const wal_vdev* v) {
  return v && v->vdev_id < INTERIM_WAL_VDEVS ? &interim_wal_vdevs[v->vdev_id] : nullptr;
}
uint32_t mac_of(const wal_pdev* p) { return p->pdev_id % WAL_MAX_MACS; }
}  // namespace

// Stand in for the voltage-corner inputs the vote reads from the lower MAC
// (a band mode and a corner bitmap per MAC, a corner code per vdev; where
// the lower MAC keeps them is not given): the knobs above.
uint32_t wal_vdev_get_voltage_corner(const wal_vdev* v) {
  const interim_wal_vdev_rec* r = rec_of(v);
  return r ? r->corner : 0;
}
uint32_t wal_pdev_get_band_mode(const wal_pdev* p) { return p ? interim_wal_pdev_band_mode[mac_of(p)] : 0; }
uint32_t wal_pdev_get_voltage_corner_bitmap(const wal_pdev* p) {
  return p ? interim_wal_pdev_corner_bitmap[mac_of(p)] : 0;
}
WLAN_DATA int interim_wal_sta_sta_supported = 1;
// Stands in for the two-station capability (read, never given a source):
// the knob (on).
int wal_soc_sta_sta_supported(void) { return interim_wal_sta_sta_supported; }

// ---- radio and traffic configuration (wal_vdev.h) -----------------------------
WLAN_BSS interim_wal_traffic_state interim_wal_traffic;
namespace {
struct interim_wal_cfg_slot {
  const wal_vdev* vdev;
  wal_vdev_cfg cfg;
};
WLAN_BSS interim_wal_cfg_slot interim_wal_cfgs[WAL_SOC_VDEV_TABLE];
}  // namespace
// Stands in for the vdev record's configuration words the radio and
// traffic commands keep in the lower MAC, by vdev id (a new vdev of an id
// starts from zero); their layout in the lower-MAC vdev is not given.
wal_vdev_cfg* wal_vdev_cfg_of(const wal_vdev* vdev) {
  if (!vdev || vdev->vdev_id >= WAL_SOC_VDEV_TABLE) return nullptr;
  interim_wal_cfg_slot& s = interim_wal_cfgs[vdev->vdev_id];
  if (s.vdev != vdev) s = {vdev, {}};
  return &s.cfg;
}
// The receive-filter switch and its fallback (wal_filter_fallback in the
// design) are named with what the caller relies on, their bodies are not given.
// Stand in for the receive-filter switch: the state is kept unless the knob refuses.
int wal_vdev_filter_state_set(wal_vdev* vdev, uint32_t state) {
  if (interim_wal_traffic.filter_refuse) return -1;
  if (wal_vdev_cfg* c = wal_vdev_cfg_of(vdev)) c->filter_state = state;
  return 0;
}
void wal_vdev_filter_fallback(wal_vdev*) { ++interim_wal_traffic.filter_fallbacks; }

// ---- beacon bitmap of the vdev code ----------
WLAN_BSS interim_wal_vdev_hw_state interim_wal_vdev_hw;
// Stands in for the beacon module's per-group beacon bitmap the beacon
// relay reads (which module sets its bits is not given): the knob.
uint32_t wal_pdev_vdev_beacon_bitmap(wal_pdev* p, uint32_t group) {
  return p && group < 2 ? interim_wal_vdev_hw.beacon_bitmap[mac_of(p)][group] : 0;
}

// ---- beamforming, pdev rate and chain settings -----------------
// Interim definitions of what the upper MAC reaches beside the lower-MAC
// peer (wal_peer.h): beamforming and the pdev's rate and
// chain settings.

WLAN_BSS interim_wal_peer_state interim_wal_peer;

// Stand in for the pdev's count of beamforming peers: counted. The peer
// assoc gives the counts, the receive-filter bits and the two periodic
// timers it arms, but not the timers' handlers ("the pdev's"), so the
// counting waits for them.
void wal_pdev_txbf_peer_add(wal_pdev*, wal_peer*) { ++interim_wal_peer.txbf_added; }

namespace {
uint32_t pmac(const wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace


// ---- vdev reports, beacon-miss offload and vdev MAC migration -------------------------------
// Interim definitions of the lower-MAC calls of the beacon-miss offload and
// the vdev MAC migration whose bodies are not given: the vdev's
// beacon-statistics refresh and the hardware's missed-check count (named
// with their results only), the "lower-MAC flag" that says a vdev keeps
// beacon timing, the new MAC's low-power flags (which bits is not given)
// and a migrated station's reset of "a lower-MAC pdev byte" and the
// classification rules.
WLAN_BSS interim_wal_bmiss_state interim_wal_bmiss;

void wal_vdev_bcn_stats_read(wal_vdev*, uint32_t*, uint32_t) { ++interim_wal_bmiss.stats_reads; }
uint32_t wal_hwbmiss_missed_checks(wal_pdev* p) { return interim_wal_bmiss.missed_checks[pmac(p)]; }

WLAN_BSS interim_wal_migrate_state interim_wal_migrate;

uint32_t wal_vdev_keeps_bcn_timing(const wal_vdev* v) {
  return v && v->vdev_id < INTERIM_WAL_VDEVS ? interim_wal_migrate.keeps_timing[v->vdev_id] : 0;
}
void wal_pdev_set_low_power_flags(wal_pdev* p) { ++interim_wal_migrate.low_power_sets[pmac(p)]; }
void wal_pdev_sta_migrated(wal_pdev* p) { ++interim_wal_migrate.sta_resets[pmac(p)]; }
