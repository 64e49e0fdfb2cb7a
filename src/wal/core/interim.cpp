// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_soc_dev.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/wal_vdev.h"
#include "whal/whal_main.h"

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

// The hooks kept per lower-MAC device, by the order devices first set one.
struct interim_wal_pdev_hooks {
  wal_pdev* pdev;
  wal_pdev_hook_fn hook[WAL_PDEV_HOOKS];
  void* hook_ctx[WAL_PDEV_HOOKS];
};
}  // namespace

WLAN_BSS uint8_t interim_wal_target_attached;
WLAN_BSS uint8_t interim_wal_target_mac[6];
WLAN_BSS interim_wal_pdev_hooks interim_wal_hooks[WAL_MAX_MACS];

// Stands in for the target capabilities of the lower MAC: the MAC hardware
// abstraction attached once (it fixes the MAC count and the board's
// address), then the fixed table above, without the two-MAC mode on one MAC.
int wal_soc_get_target_caps(wal_target_caps* caps) {
  if (!interim_wal_target_attached) {
    if (whalAttach(platform_bdf_addr_if(), interim_wal_target_mac) == WHAL_ATTACH_BAD_BOARD) return -1;
    interim_wal_target_attached = 1;
  }
  memcpy(caps, &interim_caps, sizeof *caps);
  memcpy(caps->mac_addr, interim_wal_target_mac, 6);
  caps->mac_count = whal_num_macs;
  caps->phy_count = whal_num_macs;
  if (whal_num_macs < 2) caps->hw_modes[1] = wal_hw_mode_entry{};
  return 0;
}
// Stands in for the extra MAC addresses of the lower MAC: none.
uint32_t wal_soc_get_extra_mac_addrs(uint8_t (*)[6], uint32_t) { return 0; }
// Stands in for the hardware-mode switch: nothing to program yet.
void wal_soc_switch_mode(uint32_t) {}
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
// Stands in for the board-data feature check: off.
int wal_soc_bdf_feature_enabled(void) { return 0; }

// ---- later WAL modules the SoC and pdev attaches call -------------------------------
WLAN_BSS interim_wal_core_counts interim_wal_core_calls;

namespace {
constexpr uint32_t kPeerBytes = 728, kPeerStatsBytes = 2512, kPeerKeyBytes = 156, kTidBytes = 248,
                   kNotifierBytes = 24;
constexpr uint32_t kPeerFlags = 9, kPeerKeyFlags = 16401;
constexpr uint32_t kAstEntryBytes = 12;
constexpr uint32_t kCceCtxBytes = 12, kCceRuleBytes = 40, kCceUnitBytes20 = 20, kCceUnitBytes32 = 32;
constexpr uint32_t kHistoryTsfBytes = 6656, kHistoryStaidBytes = 5120, kGlueBytes = 5120, kHistoryCapacity = 128;
pool_ctxt* interim_pool(uint32_t size, uint32_t count, uint32_t flags) {
  return count ? pool_init_proxy_base(size, count, flags) : nullptr;
}
}  // namespace

// Stands in for the peer module's pools: the five pools, sized as given.
wal_peer_pools* zn_wal_peer_pools_init(const wal_attach_cfg* cfg) {
  auto* p = static_cast<wal_peer_pools*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_peer_pools)));
  p->peers = interim_pool(kPeerBytes, cfg->max_peers, kPeerFlags);
  p->peer_stats = interim_pool(kPeerStatsBytes, cfg->max_peers, kPeerFlags);
  p->peer_keys = interim_pool(kPeerKeyBytes, cfg->max_peer_keys, kPeerKeyFlags);
  p->tids = interim_pool(kTidBytes, cfg->max_tids, kPeerFlags);
  p->notifiers = interim_pool(kNotifierBytes, cfg->max_data_notifiers, kPeerFlags);
  return p;
}
// Stands in for the SoC index table: an empty record.
void* zn_wal_soc_index_table_init(uint32_t, uint32_t, uint8_t) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t));
}
// Stands in for the address search table: its sizes and an entry array.
wal_ast_table* wal_ast_init(const wal_ast_cfg* cfg) {
  auto* t = static_cast<wal_ast_table*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_ast_table)));
  *t = {};
  t->table_size = cfg->table_size;
  t->overflow_count = cfg->overflow_count;
  t->entries = cmnos_allocram_base(CMNOS_ARENA_GENERAL, (t->table_size + t->overflow_count + 1) * kAstEntryBytes);
  return t;
}
// Stands in for the WDS aging: no WDS entries yet.
void zn_wal_ast_wds_aging_fn(cmnos_timer*, void*) {}
// Stands in for the classification engine: its context and rule pools.
void* wal_cce_init(uint8_t cce_cfg) {
  void* ctx = cmnos_allocram_base(CMNOS_ARENA_GENERAL, kCceCtxBytes);
  interim_pool(kCceRuleBytes, cce_cfg, kPeerFlags);
  interim_pool(kCceUnitBytes20, 64, kPeerFlags);
  interim_pool(kCceUnitBytes32, 16, kPeerFlags);
  return ctx;
}
// Stand in for the transmit pause pools and the TDLS SoC context: empty records.
void* wal_pause_pools_init(void) { return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t)); }
void* wal_tdls_soc_init(uint32_t, uint32_t) { return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t)); }
// Stand in for the history rings and the hardware glue: their buffers.
void wal_tsf_history_init(wal_soc* soc) {
  soc->tsf_history = {cmnos_allocram_base(CMNOS_ARENA_GENERAL, kHistoryTsfBytes), 0, kHistoryCapacity};
}
void wal_staid_history_init(wal_soc* soc) {
  soc->staid_history = {cmnos_allocram_base(CMNOS_ARENA_GENERAL, kHistoryStaidBytes), 0, kHistoryCapacity};
}
void wal_soc_hw_glue_init(wal_soc* soc, const wal_attach_cfg*) {
  soc->glue_buf = {cmnos_allocram_base(CMNOS_ARENA_GENERAL, kGlueBytes), 0, kHistoryCapacity};
}
// Stand in for hardware tracing and the baseband watchdog: counted.
void wal_hw_tracing_init(wal_pdev*) { ++interim_wal_core_calls.hw_tracing_inits; }
void wal_hw_tracing_pdev_event_handler(void*, wal_pdev_event*, void*) {}
int wal_bb_wdog_dsr(void*) {
  ++interim_wal_core_calls.bb_wdog_dsrs;
  return 0;
}
// Stands in for the transmit-send attach: only the MAC line's attach at the
// interrupt controller (the line is attached nowhere else).
void wal_tx_send_attach(wal_pdev* pdev) {
  ++interim_wal_core_calls.tx_send_attaches;
  cmnos_isr_attach(pdev->mac_line, 0, pdev);
}
// Stand in for the transmit scheduler and pause attaches: nothing yet.
void wal_tx_sched_attach(wal_pdev*) {}
void wal_tx_pause_pdev_attach(wal_pdev*) {}
void wal_tx_pause_pdev_event_handler(void*, wal_pdev_event*, void*) {}
void wal_vdev_pause_reset_common(wal_vdev*, uint32_t) { ++interim_wal_core_calls.vdev_pause_resets; }
// Stands in for the MAC error handler: counted, the bit cleared.
uint32_t wal_pdev_hw_mac_err_handler(wal_pdev*) {
  ++interim_wal_core_calls.mac_err_handlers;
  return 0;
}
// Stand in for the peer data-event notifiers and the pending-frame counts:
// registrations counted, the counts the knob's value.
uint32_t wal_register_data_event_notif(wal_vdev*, uint32_t, wal_data_event_notif_fn, void*) {
  ++interim_wal_core_calls.data_notif_regs;
  return 0;
}
uint32_t wal_unregister_data_event_notif(wal_vdev*, uint32_t, wal_data_event_notif_fn, void*) {
  ++interim_wal_core_calls.data_notif_unregs;
  return 0;
}
uint32_t wal_peer_list_sum_pending(wal_vdev*) { return interim_wal_core_calls.pending_frames; }
uint32_t wal_vdev_peers_pending_cnt8_on_pdev(wal_vdev*, wal_pdev*) { return interim_wal_core_calls.pending_frames; }
// Stand in for the rate control and temperature timer of a pdev: nothing yet.
void wal_rc_enable_dyn_bw(wal_pdev*, uint32_t) {}
void wal_rc_pdev_init_chainmask(wal_pdev*) {}
void wal_pdev_temp_timer_fn(cmnos_timer*, void*) {}

CMNOS_ASSERT_FILE("wal_interim");
WLAN_BSS uint32_t interim_wal_perf_counters[2][5];
namespace {
uint32_t interim_pdev_mac(wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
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
  interim_wal_soc_dp.vdev_table_size = ids < WAL_SOC_VDEV_TABLE ? ids : (uint32_t)WAL_SOC_VDEV_TABLE;
  return &interim_wal_soc_dp;
}
// Stands in for the pdev count of the SoC: the MACs of its attach.
uint32_t wal_soc_get_pdev_count(void) { return g_wal_soc ? g_wal_soc->num_macs : 0; }
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev) { return pdev ? pdev->pdev_id : 0; }
// Stands in for packet-info collection: off.
int wal_soc_pkt_info_is_enabled(uint32_t) { return 0; }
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
