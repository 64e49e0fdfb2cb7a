// The lower MAC's SoC object and its attach.
//
// wal_soc_attach runs once, on the thread of the host's WMI init, after the
// MAC hardware abstraction is attached (it fixed the MAC count). It makes
// the SoC zero-filled from arena 3, runs the SoC-level set-up of the
// transmit path, block-ack, address search, flow control, rate and power
// modules in a fixed order, attaches one pdev per MAC, and ends with the
// coexistence set-up. The counts come from the host's resource
// configuration: before anything is made, the memory they ask for is
// computed overflow-safe and compared with what arena 3 has left, so that a
// configuration the firmware cannot hold is refused with result 2 instead
// of ending in an allocator assert half-way.
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/obj/wal_soc_dev.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "halphy/halphy_api.h"
#include "os/pool_mgr_stats.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "os/wlan_rec_pool.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "rfa/rfa_api.h"
#include "rtt/wal_rtt_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_phy_dev_tx.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/core/wal_cce.h"
#include "wlan/power/wal/wal_power_debug.h"
#include "wlan/power/wal/wal_rmc.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_reset.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_flow_ctrl.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/datarx/data_rx.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "wlan/power/wal/wal_css.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

CMNOS_ASSERT_FILE("zn_wal_soc_dev");

WLAN_BSS uint32_t* g_wal_soc_block52;

namespace {
enum : uint32_t {
  SETTLE_TIMER_US = 15000000,
  VDEV_REC_BYTES = 308,
  VDEV_REC16_PER_VDEV = 42,
  VDEV_REC16_BYTES = 16,
  CCE_REC_BYTES = 104,
  RX_REORDER_FLAGS = 257,
  RX_REORDER_BUDGET = 512,
  POOL_FLAGS_9 = 9,
  VDEV_POOL_FLAGS = 256,
  POOL_DEPTH_FLAGS = 512,
  BLOCK52_WORDS = 13,
  BLOCK52_SELF_WORD = 9,
  PHY_DUMP_4007 = 5720,
  PHY_DUMP_OTHER = 8976,
  PHY_DUMP_FILL = 0xfa,
  RF_CHIP_4007 = 0x4007,
  COEX_PER_VDEV_BYTES = 80,
  HOST_COUNT_MAX = 1u << 20,   // no arena holds a pool of more records
  POOL_OVERHEAD = 96,          // header, bitmap and guard of one pool, rounded up
  FIXED_BYTES = 128 * 1024,    // the attach's parts of fixed size
};
constexpr uint32_t kPktinfoThresholds[WAL_PKTINFO_THRESHOLDS] = {600, 2500, 600, 2000, 650, 3000,
                                                                 700, 3200, 700, 3200, 900, 4000};
constexpr uint32_t kRxReorderSizes[3][2] = {
    {sizeof(data_rx_reorder_elem), 8}, {sizeof(data_rx_reorder_mpdu), 512}, {sizeof(data_rx_reorder_msdu), 1536}};

// The SoC's two-record block: a pool of two 16-byte records and a flag byte.
struct wal_soc_two_rec {
  pool_ctxt* pool;
  uint8_t flag;
};
}  // namespace

void* wal_soc_mem_alloc(uint32_t size) {
  void* p = cmnos_allocram_base(CMNOS_ARENA_GENERAL, size);
  memset(p, 0, size);
  return p;
}

pool_ctxt* wal_soc_pool_init(uint32_t size, uint32_t count, uint32_t flags) {
  return count ? pool_init_proxy_base(size, count, flags) : nullptr;
}
pool_ctxt* wal_soc_rx_pool_init(uint32_t size, uint32_t count) {
  return wal_soc_pool_init(size, count, RX_REORDER_FLAGS);
}

uint64_t wal_soc_attach_bytes(const wal_attach_cfg* c, uint32_t num_macs) {
  const uint32_t counts[] = {c->max_vdevs,         c->max_peers,          c->max_peer_keys,
                             c->max_tids,          c->max_event_handlers, c->max_vdev_event_handlers,
                             c->max_data_notifiers, c->rec_pool_small_extra, c->rec_pool_big_extra,
                             c->ast_cfg.table_size, c->tdls_vdevs};
  for (uint32_t n : counts)
    if (n > HOST_COUNT_MAX) return UINT64_MAX;
  const uint64_t v = c->max_vdevs, p = c->max_peers;
  uint64_t b = FIXED_BYTES;
  // The transmit descriptor manager with its bins and the flow-control context.
  b += sizeof(tx_dm_ctx) + (uint64_t)TX_HCM_BINS * sizeof(tx_hcm_bin) + sizeof(wal_tx_flow_ctrl);
  b += v * ((uint64_t)WAL_TX_FLOW_CTRL_REC_BYTES + VDEV_REC_BYTES + sizeof(wal_vdev) + VDEV_REC16_PER_VDEV * sizeof(wal_vdev_pkt_filter) +
            sizeof(wal_vdev*) + COEX_PER_VDEV_BYTES);
  // The peer, key, TID and notifier pools and the flush states, by the
  // node sizes their owners use (records are larger on this 64-bit build).
  b += zn_wal_peer_pools_bytes(c) + wal_tx_flush_module_bytes(c->max_vdevs, c->max_peers, c->max_tids);
  // The address search table: its entries and three bitmaps.
  const uint64_t ast = (uint64_t)c->ast_cfg.table_size + c->ast_cfg.overflow_count + 1;
  b += 12ull * ast + 3 * ((ast + 7) / 8);
  b += (uint64_t)sizeof(wal_pdev_event_handler) * c->max_vdev_event_handlers;
  const uint64_t big = p > c->ba_cfg ? p - c->ba_cfg + c->rec_pool_big_extra : c->rec_pool_big_extra;
  b += WLAN_REC_POOL_BIG_BYTES * big + WLAN_REC_POOL_SMALL_BYTES * ((uint64_t)c->rec_pool_small_extra + v);
  b += wal_cce_init_bytes(c->cce_cfg) + (uint64_t)CCE_REC_BYTES * (c->cce_cfg + 1u);
  b += wal_tx_pause_init_bytes(c, num_macs);
  b += (uint64_t)num_macs * (sizeof(wal_pdev) + v * sizeof(wal_vdev*) +
                             (uint64_t)sizeof(wal_pdev_event_handler) * c->max_event_handlers);
  for (uint32_t m = 0; m < num_macs && m < WAL_SOC_MAX_PDEVS; ++m)
    b += wal_tx_attach_bytes((uint16_t)wal_get_mac_core_config_param(WAL_MAC_CFG_WORD, m));
  // The TDLS station contexts (a host count).
  b += sizeof(wal_tdls_soc_ctx) + pool_init_bytes(sizeof(wal_tdls_vdev_ctx), c->tdls_vdevs);
  // The receive reorder pools, by their record sizes.
  for (const auto& r : kRxReorderSizes) b += pool_init_bytes(r[0], r[1]);
  b += 17ull * POOL_OVERHEAD;
  // The PHY's crash-dump buffers (made at the first attach) and the RF
  // chip's (made at every attach, the larger of its two sizes).
  b += halphy_debug_device_DumpInitBytes() + (uint64_t)PHY_DUMP_OTHER + 64;
  return b;
}

void wal_soc_init_rx_reoder_pool(wal_soc* soc, const wal_attach_cfg* cfg) {
  pool_ctxt** pools[3] = {&soc->rx_reorder_pool40, &soc->rx_reorder_pool32, &soc->rx_reorder_pool24};
  for (uint32_t i = 0; i < 3; ++i) {
    *pools[i] = wal_soc_rx_pool_init(kRxReorderSizes[i][0], kRxReorderSizes[i][1]);
    A_ASSERT(*pools[i] != nullptr);
  }
  // The wait lists of the four access categories take the host's
  // time-outs; list 4 (other) is never filled.
  for (uint32_t ac = 0; ac < WAL_RX_REORDER_LISTS; ++ac) {
    wal_rx_reorder_ac& e = soc->rx_reorder[ac];
    e.head = nullptr;
    e.tail = &e.head;
    e.timeout_flush = data_rx_reorder_ac_timeout_flush;
    e.timeout_ms = ac < WAL_RX_REORDER_ACS ? (uint16_t)cfg->rx_reorder_timeout[ac] : 0;
    cmnos_timer_setfn(&e.timer, data_rx_reorder_ac_waitlist_timeout, &e);
  }
  soc->rx_reorder_budget = RX_REORDER_BUDGET;
  soc->rx_reorder_count = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_init_rx_reoder_pool: %u, %u and %u records", kRxReorderSizes[0][1],
           kRxReorderSizes[1][1], kRxReorderSizes[2][1]);
}

namespace {
// What the WMAC power state machine needs of the data path and the core.
constexpr uint8_t kPmTxReason = 0;
constexpr uint32_t kPmRxRequester = 0;
constexpr uint32_t kPmResetFlags = 2, kPmResetCause = 2;
uint32_t pm_tx_abort(wal_pdev* p) { return tx_send_abort_tx(p, kPmTxReason) ? 0 : 1; }
void pm_tx_resume(wal_pdev* p) { (void)tx_send_resume_tx(p, 0, kPmTxReason); }
uint32_t pm_rx_suspend(wal_pdev* p, uint32_t mode) { return rx_suspend(p, kPmRxRequester, mode); }
void pm_rx_resume(wal_pdev* p, uint32_t mode) { rx_resume(p, kPmRxRequester, mode); }
int8_t pm_vdev_avg_rssi(wal_vdev* v, int8_t out[2]) { return wal_vdev_get_avg_rssi_hist(v, 0, out, 1); }
void pm_mac_reset(wal_pdev* p) { (void)whalReset(p->mac_ctx, &p->cur_chan, p->chan_reset_opt, kPmResetFlags, kPmResetCause); }
constexpr wal_pm_ops kWalPmOps = {
    .tx_abort = pm_tx_abort,
    .tx_resume = pm_tx_resume,
    .tx_pending_in_hwq = tx_send_get_num_pending_in_hwq,
    .rx_suspend = pm_rx_suspend,
    .rx_resume = pm_rx_resume,
    .cce_sleep_prep = wal_cce_pdev_sleep_prep,
    .peer_pm_state_update = wal_peer_pm_state_update,
    .vdev_avg_rssi = pm_vdev_avg_rssi,
    .mac_reset = pm_mac_reset,
    .imps_exit_timers = nullptr,
    .vdev_null_per_kickout_check = nullptr,
    .wow_null_per_check = nullptr,
};

// The power-debug command's reach into the WAL core and rate control.
void dbg_rc_power_debug(uint32_t n, const uint32_t* args) {
  wal_rc_power_debug c{};
  memcpy(&c, args, 4 * (n < 4 ? n : 4));
  (void)wal_rc_power_debug_cmd(&c);
}
// The MAC tracer's words: configuration 1 requested, 2 type, 3 the type-1
// parameter; the extra block is the PHY parameters.
void dbg_hw_tracing_arbiter(wal_pdev* p, uint32_t start, uint32_t source, const uint32_t cfg[4],
                            const uint32_t extra[4]) {
  wal_hw_tracing_cfg c{};
  c.kind = cfg[1];
  c.type = cfg[2];
  c.extra = cfg[3];
  const wal_hw_trc_phy_params params = {extra[0], {extra[1], extra[2], extra[3]}};
  wal_hw_tracing_arbiter(p, start, source, &c, &params);
}
constexpr wal_power_debug_ops kWalPowerDebugOps = {
    .cce_dump_rules = wal_cce_dump_rules,
    .rc_power_debug = dbg_rc_power_debug,
    .rf_reset = wal_soc_rf_reset,
    .hw_tracing_wrapper = wal_hw_tracing_arbiter_wrapper,
    .hw_tracing_arbiter = dbg_hw_tracing_arbiter,
    .gtx_dbg = nullptr,
    .fixed_rate_dbg = nullptr,
};
}  // namespace

uint32_t wal_soc_attach(wal_pdev*** out_pdev_table, const wal_pdev_attach_param* params, const wal_attach_cfg* cfg) {
  // The host's counts against the memory left, before anything is made.
  const cmnos_allocram_arena* arena = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL);
  const uint64_t need = wal_soc_attach_bytes(cfg, whal_num_macs);
  if (!arena || need > arena->remaining) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_soc_attach: configuration needs %u bytes, %u left",
             need > UINT32_MAX ? UINT32_MAX : (uint32_t)need, arena ? arena->remaining : 0);
    return WAL_STATUS_NO_MEMORY;
  }
  // Allocate the SoC record.
  auto* soc = static_cast<wal_soc*>(wal_soc_mem_alloc(sizeof(wal_soc)));
  g_wal_soc = g_wal_soc_handle = soc;
  soc->attached = 1;
  soc->num_macs = whal_num_macs;
  A_ASSERT(soc->num_macs != 0 && soc->num_macs <= WAL_SOC_MAX_PDEVS);
  cmnos_rmutex_init(&soc->event_lock);
  // Transmit descriptors, abort and resume, the settle timer.
  wal_tx_soc_init(&soc->tx_soc, cfg->tx_desc_count);
  tx_send_abort_resume_register();
  plat_settle_timer_arm_if(SETTLE_TIMER_US);
  if (soc->num_macs == 1) whal_wmac_single_mac_setup();
  cmnos_misc_register_crash_cb(whal_debug_dump_reg_segments);
  cmnos_misc_register_crash_cb(whal_debug_dump_ahb_segments);
  cmnos_misc_register_crash_cb(whal_debug_dump_trc_segments);
  pool_mgr_stats_init();
  // Transmit flow control, the per-vdev records.
  soc->tx_flow_ctrl = wal_tx_flow_ctrl_attach(cfg->max_vdevs);
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_FLOW_CTRL_MSG, wal_tx_flow_ctrl_send_flow_ctrl_msg);
  soc->vdev_rec308_pool = wal_soc_pool_init(VDEV_REC_BYTES, cfg->max_vdevs, POOL_FLAGS_9);
  wal_tx_de_module_init(cfg->max_vdevs);  // the vdevs' data-engine contexts
  // Peer-module pools, the index table, the address search table, the
  // beamforming report pool.
  soc->peer_pools = zn_wal_peer_pools_init(cfg);
  soc->index_table = zn_wal_soc_index_table_init(cfg->index_count_a, cfg->index_count_b, cfg->index_mode);
  wal_ast_init(&soc->ast, &cfg->ast_cfg);
  wal_txbf_cv_pool_init(soc, cfg->max_peers);
  // The vdev pool.
  soc->vdev_pool = cfg->max_vdevs ? pool_init_proxy_base_by_arena(sizeof(wal_vdev), cfg->max_vdevs, VDEV_POOL_FLAGS,
                                                                  POOL_DEPTH_FLAGS, CMNOS_ARENA_GENERAL,
                                                                  CMNOS_ARENA_GENERAL)
                                  : nullptr;
  soc->vdev_handler_pool =
      wal_soc_pool_init(sizeof(wal_pdev_event_handler), cfg->max_vdev_event_handlers, POOL_FLAGS_9);
  // The vdevs' packet-filter records (16 bytes on the 32-bit target; the
  // link is a pointer of this build).
  soc->vdev_rec16_pool =
      wal_soc_pool_init((uint32_t)sizeof(wal_vdev_pkt_filter), VDEV_REC16_PER_VDEV * cfg->max_vdevs, POOL_FLAGS_9);
  if (!soc->vdev_handler_pool || !soc->vdev_rec16_pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_soc_attach: no vdev handler or per-vdev record pool");
    return WAL_STATUS_NO_MEMORY;
  }
  // Reorder and record pools.
  wal_soc_init_rx_reoder_pool(soc, cfg);
  const uint32_t big = (cfg->max_peers > cfg->ba_cfg ? cfg->max_peers - cfg->ba_cfg : 0) + cfg->rec_pool_big_extra;
  soc->rec_pool_ctx = wlan_rec_pool_ctx_init(big, cfg->rec_pool_small_extra + cfg->max_vdevs);
  wal_ps_ap_soc_attach(static_cast<wlan_rec_pool_ctx*>(soc->rec_pool_ctx));
  // The two-record pool and the CCE.
  auto* two = static_cast<wal_soc_two_rec*>(wal_soc_mem_alloc(sizeof(wal_soc_two_rec)));
  two->pool = wal_soc_pool_init(VDEV_REC16_BYTES, 2, POOL_FLAGS_9);
  soc->two_rec_block = two;
  wal_cce_init(cfg->cce_cfg);
  soc->pause_pools = wal_tx_pause_init(cfg, soc->num_macs);
  soc->tx_flush = wal_tx_flush_module_init(cfg->max_vdevs, cfg->max_peers, cfg->max_tids);
  soc->rtt = wal_rtt_soc_attach();
  soc->tdls = wal_tdls_psoc_init(cfg->tdls_vdevs, cfg->tdls_peers);
  wal_pm_ops_register(&kWalPmOps);
  wal_power_debug_register_core(&kWalPowerDebugOps);
  wal_rmc_register_set_bss_associd(wal_set_bss_associd);
  _wal_spm_init(soc->num_macs);
  soc->sw_dtim = wal_sw_dtim_module_init(cfg);
  // One pdev per MAC, after its clock and register bring-up.
  for (uint32_t i = 0; i < soc->num_macs; ++i) {
    plat_mac_clk_bringup_if(i);
    wal_dev_attach(&soc->pdev[i], &params[i], cfg);
  }
  // Hardware mode, the pdev table and block ack.
  const uint32_t hw = halphy_phy_list.hw_mode;
  soc->hw_mode = hw >= 1 && hw <= 3 ? hw : 0;
  *out_pdev_table = soc->pdev;
  wal_ba_module_init(soc, cfg->max_peers, cfg->ba_cfg);
  wal_tsf_history_init(soc);
  wal_staid_history_init(soc);
  wal_soc_hw_glue_init(soc, cfg);
  // The 52-byte block whose second word points at its own tenth word.
  g_wal_soc_block52 = static_cast<uint32_t*>(wal_soc_mem_alloc(BLOCK52_WORDS * sizeof(uint32_t) + sizeof(void*)));
  uint32_t* tenth = g_wal_soc_block52 + BLOCK52_SELF_WORD;
  memcpy(g_wal_soc_block52 + 1, &tenth, sizeof tenth);
  // Packet-info state.
  soc->pktinfo_head = soc->pktinfo_tail = nullptr;
  cmnos_rmutex_init(&soc->pktinfo_lock);
  soc->pktinfo_enable[0] = soc->pktinfo_enable[1] = 0;
  memset(soc->pktinfo_summary, 0, sizeof soc->pktinfo_summary);
  memcpy(soc->pktinfo_threshold, kPktinfoThresholds, sizeof kPktinfoThresholds);
  for (wal_pktinfo_node& n : soc->pktinfo_node) {
    n.buf = static_cast<uint8_t*>(wal_soc_mem_alloc(WAL_PKTINFO_NODE_BYTES));
    n.capacity = 64;
    n.used = 0;
    n.next = nullptr;
  }
  pktlog_wal_attach();
  // The CCE record pool and the configuration copy.
  soc->cce_rec_pool = wal_soc_pool_init(CCE_REC_BYTES, cfg->cce_cfg + 1u, POOL_FLAGS_9);
  memcpy(&soc->cfg, cfg, sizeof soc->cfg);
  // The coexistence callbacks of the PHY calibrations, under the
  // global PHY lock; the PHY crash-dump buffers.
  halphy_lock_global();
  halphy_phy_list.cal_permission_cb = wal_coex_phy_cal_cb;
  halphy_phy_list.cal_ftm_notify_cb = wal_coex_policy_ftm_set_chan;
  halphy_unlock_global();
  halphy_debug_device_DumpInit();
  halphy_debug_rfa_dump_sel = halphy_rfa_config_device_GetChipId() == RF_CHIP_4007;
  halphy_debug_rfa_dump_bytes = halphy_debug_rfa_dump_sel ? PHY_DUMP_4007 : PHY_DUMP_OTHER;
  halphy_debug_rfa_dump_buf = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, halphy_debug_rfa_dump_bytes));
  memset(halphy_debug_rfa_dump_buf, PHY_DUMP_FILL, halphy_debug_rfa_dump_bytes);
  cmnos_misc_register_crash_cb(halphy_debug_device_rfa_dump);
  // The vdev table by id.
  soc->vdev_by_id = static_cast<wal_vdev**>(wal_soc_mem_alloc(soc->cfg.max_vdevs * sizeof(wal_vdev*)));
  A_ASSERT(soc->vdev_by_id != nullptr);
  // The band mask and the coexistence set-up.
  uint32_t band = 0;
  for (uint32_t i = 0; i < soc->num_macs; ++i)
    band |= params[i].chan->mhz < WAL_CHAN_5G_MIN_MHZ ? 1u << i : 1u << (i + 4);
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_FTM) band |= 1;
  g_wal_soc_band_mask = band;
  wal_coex_soc_attach(soc->num_macs, cfg->max_vdevs, band, soc->hw_mode);
  return WAL_STATUS_OK;
}

uint32_t wal_soc_register_data_rx_handler(void* arg) {
  uint32_t r = 0;
  for (uint32_t i = 0; g_wal_soc && i < g_wal_soc->num_macs; ++i)
    if (g_wal_soc->pdev[i]) r = wal_pdev_register_event_handler(g_wal_soc->pdev[i], data_rx_pdev_event, arg, 0x8000001e);
  return r;
}

void* wal_soc_get_rx_reorder_pool(void) {
  return g_wal_soc && g_wal_soc->rx_reorder_pool_ready ? g_wal_soc->rx_reorder_pool : nullptr;
}
