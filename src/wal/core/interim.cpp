// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include <string.h>

#include "hostif/ce/ce_ops.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_soc.h"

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
  wal_pdev_hook_fn hook[WAL_PDEV_HOOKS];
  void* hook_ctx[WAL_PDEV_HOOKS];
};
}  // namespace
struct wal_pdev {
  interim_wal_pdev_rec r;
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
    devs[i] = &interim_wal_pdevs[i];
  }
  return 0;
}
// Stands in for the hardware-mode switch: nothing to program yet.
void wal_soc_switch_mode(uint32_t) {}
namespace {
constexpr uint32_t INTERIM_WAL_HANDLERS = 16;
struct interim_wal_handler {
  wal_pdev* pdev;
  wal_pdev_event_handler h;
  void* ctx;
  uint32_t mask;
};
}  // namespace
WLAN_BSS interim_wal_handler interim_wal_handlers[INTERIM_WAL_HANDLERS];
// Stands in for the lower-MAC event registration: kept, and fired by
// interim_wal_pdev_raise_event.
int wal_pdev_register_event_handler(wal_pdev* pdev, wal_pdev_event_handler h, void* ctx, uint32_t mask) {
  if (!pdev || !h) return -1;
  for (interim_wal_handler& r : interim_wal_handlers) {
    if (r.h == h && r.pdev == pdev && r.ctx == ctx) {
      r.mask |= mask;
      return 0;
    }
    if (!r.h) {
      r = {pdev, h, ctx, mask};
      return 0;
    }
  }
  return 0;
}
// Stands in for the device's hook slots: kept, never called.
int wal_pdev_set_hook(wal_pdev* pdev, uint32_t id, wal_pdev_hook_fn fn, void* ctx) {
  if (!pdev || id >= WAL_PDEV_HOOKS) return -1;
  pdev->r.hook[id] = fn;
  pdev->r.hook_ctx[id] = ctx;
  return 0;
}
wal_pdev_hook_fn interim_wal_pdev_hook(uint32_t mac, uint32_t id, void** ctx) {
  if (mac >= WAL_MAX_MACS || id >= WAL_PDEV_HOOKS) return nullptr;
  if (ctx) *ctx = interim_wal_pdevs[mac].r.hook_ctx[id];
  return interim_wal_pdevs[mac].r.hook[id];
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
// ---- the lower-MAC device settings of the device-wide commands -------------------------
#include "wal/core/wal_pdev_cfg.h"

WLAN_BSS interim_wal_soc_state interim_wal_soc;
WLAN_BSS wal_temp_hook_fn interim_wal_temp_hook;

namespace {
interim_wal_pdev_state* interim_pd(wal_pdev* p) {
  const uint32_t m = p && p->r.mac < WAL_MAX_MACS ? p->r.mac : 0;
  return &interim_wal_soc.pdev[m];
}
}  // namespace

void interim_wal_pdev_raise_event(uint32_t mac, uint32_t type, uint32_t sub, uint32_t value) {
  const uint32_t ev[3] = {type, sub, value};
  for (const interim_wal_handler& r : interim_wal_handlers)
    if (r.h && r.pdev == &interim_wal_pdevs[mac < WAL_MAX_MACS ? mac : 0] && (r.mask & type)) r.h(r.ctx, ev);
}
void interim_wal_temperature_sample(int32_t t) {
  interim_wal_soc.temperature = t;
  if (interim_wal_temp_hook) interim_wal_temp_hook(t);
}

// Stand in for the lower MAC's parameter setters: each value is stored.
int wal_pdev_set_param(wal_pdev* p, uint32_t param, uint32_t value) {
  if (param >= 256) return -1;
  interim_pd(p)->params[param] = value;
  ++interim_pd(p)->param_set[param];
  return 0;
}
int wal_pdev_set_param_sel(wal_pdev* p, uint32_t sel, uint32_t value) {
  if (sel < 2) interim_pd(p)->param_sel[sel] = value;
  return 0;
}
int wal_pdev_phy_set(wal_pdev* p, uint32_t sel, uint32_t value) {
  if (sel < 3) interim_pd(p)->phy_sel[sel] = value;
  return 0;
}
int wal_phy_dev_set_param(wal_pdev* p, uint32_t param, uint32_t value) {
  if (param < 16) interim_pd(p)->phy_dev_params[param] = value;
  return 0;
}
void wal_pdev_set_flag(wal_pdev* p, uint32_t flag, uint32_t value) {
  if (flag < WAL_PDEV_FLAGS) interim_pd(p)->flags[flag] = value;
}
void wal_pdev_set_limit(wal_pdev* p, uint32_t value) { interim_pd(p)->limit = value; }
void wal_set_dev_wide_values(uint32_t value) { interim_wal_soc.dev_wide_value = value; }
// Stands in for the channel change: the channel is stored.
int wal_channel_change(wal_pdev* p, const wal_channel_cfg* c) {
  interim_wal_pdev_state* s = interim_pd(p);
  ++s->chan_changes;
  s->chan_mhz = c->mhz;
  s->chan_c1 = c->band_center1;
  s->chan_c2 = c->band_center2;
  s->chan_mode = c->phy_mode;
  s->chan_reg_a = c->reg_a;
  s->chan_reg_b = c->reg_b;
  s->chan_flags = c->chan_flags;
  return 0;
}
// Stands in for the reset request: counted.
void wal_pdev_reset_request(wal_pdev* p, uint32_t) { ++interim_pd(p)->resets; }
// Stand in for suspend and resume: counted; the suspend answers the knob.
int wal_pdev_suspend(wal_pdev* p, uint32_t, uint32_t, uint32_t) {
  if (interim_wal_soc.suspend_result) return interim_wal_soc.suspend_result;
  ++interim_pd(p)->suspends;
  return 0;
}
void wal_pdev_suspend_complete(uint32_t option) {
  ++interim_wal_soc.suspend_completes;
  interim_wal_soc.last_suspend_option = option;
}
void wal_pdev_resume(wal_pdev* p, uint32_t) { ++interim_pd(p)->resumes; }
void wal_soc_pkt_info_enable_by_requester(uint32_t, uint32_t enable) { interim_wal_soc.pkt_info_enabled = enable; }
// Stand in for the AES engine: the result of a block is the block with
// every byte inverted; a start fails at the knob's block.
WLAN_BSS uint8_t interim_wal_fips_block[16];
int wal_fips_select_aes_engine(wal_pdev*, const uint8_t*, uint32_t key_len) {
  interim_wal_soc.fips_blocks = 0;
  return key_len <= 32 ? 0 : -1;
}
int wal_fips_write_data(wal_pdev*, const uint8_t* b) {
  memcpy(interim_wal_fips_block, b, 16);
  return 0;
}
int wal_fips_start_test(wal_pdev*) {
  if (interim_wal_soc.fips_fail_block1 && interim_wal_soc.fips_blocks + 1 == interim_wal_soc.fips_fail_block1) return -1;
  ++interim_wal_soc.fips_blocks;
  for (uint8_t& x : interim_wal_fips_block) x = (uint8_t)~x;
  return 0;
}
int wal_fips_read_data(wal_pdev*, uint8_t* b) {
  memcpy(b, interim_wal_fips_block, 16);
  return 0;
}
// Stand in for the chain values and counters: values derived from the MAC and the index.
void wal_pdev_get_chain_values(wal_pdev* p, int32_t* a, int32_t* b, uint32_t* c) {
  const uint32_t m = p ? p->r.mac : 0;
  for (uint32_t i = 0; i < 16; ++i) {
    a[i] = -(int32_t)(90 + i + 16 * m);
    b[i] = (int32_t)(i + 16 * m);
  }
  for (uint32_t i = 0; i < 4; ++i) c[i] = 0x100 * (m + 1) + i;
}
void wal_pdev_get_counters(wal_pdev* p, uint32_t* w) {
  const uint32_t m = p ? p->r.mac : 0;
  for (uint32_t i = 0; i < 10; ++i) w[i] = 1000 * (m + 1) + i;
}
void wal_soc_get_time_counters(uint32_t* w) {
  w[0] = 0;
  w[1] = cmnos_get_time_ms();
  w[2] = 0;
}
// Stands in for the temperature hook of the lower MAC's sampling.
void wal_soc_set_temp_hook(wal_temp_hook_fn fn) { interim_wal_temp_hook = fn; }
int32_t wal_soc_get_temperature(void) { return interim_wal_soc.temperature; }
void wal_rx_filter_set_bits(wal_pdev* p, uint32_t bits) { interim_pd(p)->rx_filter |= bits; }
void tx_send_set_active_ppdu_duration(wal_pdev* p, uint32_t cls, uint32_t duration) {
  interim_pd(p)->ppdu_class = cls;
  interim_pd(p)->ppdu_duration = duration;
}
void wal_tx_de_setup_dscp_mapping(wal_pdev* p, const uint32_t*, uint32_t) { ++interim_pd(p)->dscp_maps; }
// Stands in for the coexistence parameters of the lower MAC: stored.
void wal_coex_set_param(wal_pdev* p, uint32_t param, uint32_t value) {
  if (param < 32) interim_pd(p)->coex[param] = value;
}
void wal_coex_set_stats_value(uint32_t value) { interim_wal_soc.stats_coex_value = value; }
// Stands in for the MAC's receive-hash configuration: the fields are stored.
void whalConfigToeplitzHash(wal_pdev* p, const uint32_t*, uint32_t, uint32_t fields) {
  interim_pd(p)->hash_fields = fields;
  ++interim_pd(p)->hash_calls;
}
// Stands in for the lower MAC's beacon statistics: none counted.
void _wal_avg_bmiss_get_bcn_stats(uint32_t, uint32_t* count, uint32_t* bitmap8) {
  *count = 0;
  memset(bitmap8, 0, 32);
}
// Stand in for the peer pause of the lower MAC: counted.
void wal_connection_pause_enable(void*, uint32_t, uint32_t, uint32_t) { ++interim_wal_soc.pauses; }
void wal_connection_pause_disable(void*, uint32_t, uint32_t) { ++interim_wal_soc.releases; }
