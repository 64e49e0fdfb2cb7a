// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include <string.h>

#include "hostif/ce/ce_ops.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_soc_dp.h"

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
};
}  // namespace
struct wal_pdev {
  interim_wal_pdev_rec r;
};

WLAN_BSS wal_pdev interim_wal_pdevs[WAL_MAX_MACS];
WLAN_BSS uint32_t interim_wal_pdev_count;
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
    devs[i] = &interim_wal_pdevs[i];
  }
  interim_wal_pdev_count = p->mac_count;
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

// ---- the SoC object's data-path words (wal_soc_dp.h) -----------------------------
struct wal_vdev {
  uint8_t id;
  uint8_t present;
  uint8_t ampdu_limit[2];
};
WLAN_BSS wal_soc_dp_state interim_wal_soc_dp;
WLAN_BSS wal_vdev interim_wal_vdevs[WAL_SOC_VDEV_TABLE];

// Stands in for the SoC object's data-path words: all zero, the vdev table size.
wal_soc_dp_state* wal_soc_dp(void) {
  interim_wal_soc_dp.vdev_table_size = WAL_SOC_VDEV_TABLE;
  return &interim_wal_soc_dp;
}
// Stands in for the vdev lookup: a record for the ids marked present.
wal_vdev* wal_soc_get_vdev_by_id(uint32_t vdev_id) {
  if (vdev_id >= WAL_SOC_VDEV_TABLE || !interim_wal_vdevs[vdev_id].present) return nullptr;
  return &interim_wal_vdevs[vdev_id];
}
void wal_soc_interim_vdev_mark(uint32_t vdev_id, int present) {
  if (vdev_id >= WAL_SOC_VDEV_TABLE) return;
  interim_wal_vdevs[vdev_id].id = (uint8_t)vdev_id;
  interim_wal_vdevs[vdev_id].present = present ? 1 : 0;
}
// Stands in for the pdev table: the MACs of the last attach.
uint32_t wal_soc_get_pdev_count(void) { return interim_wal_pdev_count; }
wal_pdev* wal_soc_get_pdev_handle(uint32_t mac) {
  return mac < wal_soc_get_pdev_count() ? &interim_wal_pdevs[mac] : nullptr;
}
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev) { return pdev ? pdev->r.mac : 0; }
// Stands in for the receive reorder pool: none yet.
uintptr_t wal_soc_get_rx_reorder_pool(void) { return 0; }
// Stands in for packet-info collection: off.
int wal_soc_pkt_info_is_enabled(uint32_t) { return 0; }
void wal_vdev_set_ampdu_limits(wal_vdev* vdev, uint8_t limit) {
  if (vdev) vdev->ampdu_limit[0] = vdev->ampdu_limit[1] = limit;
}
uint8_t wal_vdev_get_ampdu_limit(const wal_vdev* vdev, uint32_t which) {
  return vdev && which < 2 ? vdev->ampdu_limit[which] : 0;
}
