// The lower MAC's physical device: its attach and its event handlers.
//
// wal_dev_attach builds one pdev per MAC, in MAC order, from arena 3: the
// identity and links to the MAC and PHY handles, the vdev bookkeeping, the
// event handlers, the two TID budgets, the threads and interrupt lines of
// its MAC, and then, in a fixed order, the per-MAC set-up of the modules
// below and beside it. It waits once, for the receive attach on "WLAN BE".
//
// Events are single bits. Modules register a handler (function, argument,
// mask) on a pdev or a vdev; delivery never calls a handler while WLAN
// threads run: for each live handler whose mask has the bit, a thread
// message (16 for pdevs, 17 for vdevs) carries the payload, the handler and
// its argument to the chosen thread, whose message handler rebuilds the
// event and makes the call there. A device driven without its threads (a
// test or a fuzz target) has nobody to drain those messages: the handler
// then gets the same rebuilt event at once, on the caller's thread. A
// handler removed while a delivery walks its list is only marked, and
// freed when the walk ends. Lock order: the SoC's event lock, then the
// object's list lock; both are released around each send or call.
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_phy_dev.h"

#include <string.h>

#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "rtt/wal_rtt_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_phy_dev_hw.h"
#include "wal/core/wal_phy_dev_tx.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_rmc.h"
#include "wlan/power/wal/wal_avg_bmiss.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev");

WLAN_BSS wal_pdev* g_wal_pdev_last;
WLAN_BSS uint32_t g_wal_pdev_id_next;

namespace {
enum : uint32_t {
  STATE_BIT3 = 0x08,
  STATE_BIT5 = 0x20,
  STATE_BIT7 = 0x80,
  PM_MASK = 0xfff0fff,
  POWER_STATE_NONE = 3,
  MASK_POWER_STATE = 0x600,
  MASK_PAUSE = 0x40000006,
  HW_COUNTER_BYTES = 48,
  HW_COUNTER_REC_BYTES = 32,
  INTR_MASK_MAC_ERR = 0x200,
  INTR_MASK_TBTT = 0x4000000,
  END_WORD = 255,
  EVENT_LOG_MODULE = 18,
  EVENT_LOG_ID = 0x3400,
  VDEV_EVT_THREAD_A = 0x400000,
  VDEV_EVT_THREAD_B = 0x800000,
  DATA_EVENT_DRAINED = 4,
  THREAD_BE = 1,
};

// Per-pdev threads and lines, by pdev id.
struct pdev_row {
  uint32_t pause_thread, tx_done_line, rx_line, mac_line, glue_intr_id;
};
constexpr pdev_row kPdevRows[WAL_SOC_MAX_PDEVS] = {
    {2, 2, 0, 6, 0xff00140a},
    {3, 3, 1, 7, 0xff00140b},
};

}  // namespace

void wal_vdev_attach_notify(wal_vdev* vdev) {
  wal_event_list& l = vdev->pdev->events;
  cmnos_rmutex_lock(&l.lock);
  const uint32_t mask = l.mask;
  cmnos_rmutex_unlock(&l.lock);
  if (mask & WAL_PDEV_EVT_TX_DRAINED)
    wal_vdev_register_event_handler(vdev, wal_pdev_tx_drain_relay, nullptr, WAL_VDEV_EVT_TX_DRAINED);
  wal_vdev_pause_reset_common(vdev, 1);
}

// ---- the attach -----------------------------------------------------------------------------
void* wal_phy_dev_mem_alloc(uint32_t size) {
  void* p = cmnos_allocram_base(CMNOS_ARENA_GENERAL, size);
  memset(p, 0, size);
  return p;
}

void wal_dev_attach(wal_pdev** slot, const wal_pdev_attach_param* param, const wal_attach_cfg* cfg) {
  wal_soc* soc = g_wal_soc;
  // The block with its vdev table behind it, the budgets, the handlers.
  auto* pdev = static_cast<wal_pdev*>(wal_phy_dev_mem_alloc(sizeof(wal_pdev) + cfg->max_vdevs * sizeof(wal_vdev*)));
  memcpy(pdev->mac_addr, param->mac_addr, 6);
  pdev->vdev_by_id = reinterpret_cast<wal_vdev**>(pdev + 1);
  pdev->vdev_pool = soc->vdev_pool;
  pdev->tx_flow_ctrl = soc->tx_flow_ctrl;
  pdev->max_vdevs = (uint8_t)cfg->max_vdevs;
  pdev->vdev_bitmap_words = (uint8_t)((cfg->max_vdevs + 31) / 32);
  wal_concurrency_pdev_init(pdev);
  pdev->tid_budget[0] = {(uint16_t)(cfg->max_tids - cfg->max_peers), 0};
  pdev->tid_budget[1] = {(uint16_t)cfg->max_peers, 0};
  A_ASSERT(cfg->max_tids > pdev->tid_budget[0].limit);
  pdev->state_bits |= STATE_BIT3;
  pdev->peer_pools = soc->peer_pools;
  pdev->vdev_head = pdev->vdev_tail = nullptr;
  pdev->second_list[0] = pdev->second_list[1] = nullptr;
  pdev->handler_pool = wal_soc_pool_init(sizeof(wal_pdev_event_handler), cfg->max_event_handlers, 9);
  wal_event_list_init(&pdev->events);
  // The pdev's id, MAC context and PHY.
  pdev->pdev_id = g_wal_pdev_id_next++;
  A_ASSERT(pdev->pdev_id < WAL_SOC_MAX_PDEVS);
  pdev->mac_ctx = &g_whal_mac_ctx[pdev->pdev_id];
  pdev->phy = &halphy_phy_list.phys[pdev->pdev_id];
  pdev->soc = soc;
  wal_pdev_svc_attach(pdev);
  pdev->hook = wal_pdev_noop_hook;
  // Power-state handler, channel and state bits.
  wal_pdev_register_event_handler(pdev, wal_txbf_pdev_power_evt_hdlr, nullptr, MASK_POWER_STATE);
  wal_channel chan = *param->chan;
  pdev->state_bits |= STATE_BIT7;
  pdev->pm_flag = 1;
  pdev->pm_mask = PM_MASK;
  whalReset(pdev->mac_ctx, &chan, 0, 1, 1);
  // Threads and lines, the baseband watchdog on the glue interrupt.
  const pdev_row& row = kPdevRows[pdev->pdev_id];
  pdev->pause_thread = row.pause_thread;
  pdev->tx_done_line = row.tx_done_line;
  pdev->rx_line = row.rx_line;
  pdev->mac_line = row.mac_line;
  pdev->glue_intr_id = row.glue_intr_id;
  pdev->ctrl_thread = 0;
  whalEnableBBWatchdog(pdev->mac_ctx, 1);
  if (pdev->pdev_id == 0) {
    wal_hw_tracing_init(pdev);
    wal_pdev_register_event_handler(pdev, wal_hw_tracing_pdev_event_handler, nullptr, MASK_POWER_STATE);
  }
  cmnos_dsr_attach(pdev->glue_intr_id, wal_bb_wdog_dsr, pdev);
  cmnos_intr_unmask_inum(pdev->glue_intr_id);
  // Hardware counters and the channel block.
  pdev->hw_counters = static_cast<uint32_t*>(wal_phy_dev_mem_alloc(HW_COUNTER_BYTES));
  pdev->hw_counter_rec = wal_phy_dev_mem_alloc(HW_COUNTER_REC_BYTES);
  pdev->cur_chan = chan;
  memset(pdev->chan_block, 0xff, sizeof pdev->chan_block);
  whalConfigTsf(pdev->mac_ctx, 1, 1);
  memcpy(pdev->self_addr, pdev->mac_addr, 6);
  memset(pdev->bcast_addr, 0xff, 6);
  const uint8_t zero[6] = {};
  whalSetStaIdAddr(pdev->mac_ctx, 3, zero);
  whalSetMacAddress(pdev->mac_ctx, pdev->mac_addr);
  const uint8_t ctl_pair[2] = {0xff, 0xff};
  halphy_bdf_SetCtlRegDomain(halphy_bdf_ctx.reg_domain, ctl_pair);
  // Interrupt dispatch on the MAC line.
  wal_pdev_intr_attach(pdev);
  cmnos_dsr_attach(pdev->mac_line, wal_pdev_intr_dispatch, pdev);
  cmnos_intr_unmask_inum(pdev->mac_line);
  // Configuration words and the transmit attach.
  pdev->cfg_word19 = cfg->word19;
  memcpy(pdev->cfg_u16, cfg->pdev_u16, sizeof pdev->cfg_u16);
  wal_tx_send_attach(pdev);
  pdev->rec_10 = wal_phy_dev_mem_alloc(sizeof(uint16_t));
  *static_cast<uint16_t*>(pdev->rec_10) = 10;
  pdev->cfg_word12 = cfg->word12;
  pdev->cfg_word27 = cfg->word27;
  pdev->max_tids_lo = (uint16_t)cfg->max_tids;
  cmnos_rmutex_init(&pdev->lock[0]);
  cmnos_rmutex_init(&pdev->lock[1]);
  cmnos_rmutex_init(&pdev->migration_lock);
  pdev->mac_active = 1;
  pdev->state_bits |= STATE_BIT5;
  // The receive attach on "WLAN BE"; the two threads meet at the
  // barrier (a post from "WLAN BE" itself runs at once and meets nobody).
  // A device initialisation run before the threads exist (one that only
  // sizes the modules) attaches the receive path in place.
  cmnos_thread_ctxt* be = wlan_thread_get(THREAD_BE);
  int32_t rx_result = 0;
  if (!be) {
    wal_rx_attach_msg_hdlr(nullptr, WAL_RX_ATTACH_MSG, 0, pdev, &rx_result);
  } else {
    const bool cross = cmnos_thread_self() != be;
    cmnos_thread_msg_send_by_any(be, WAL_RX_ATTACH_MSG, (uint32_t)cmnos_thread_self_id(), cross ? 1 : 0, pdev,
                                 &rx_result);
    if (cross) _wlan_thread_barrier_wait_pair();
  }
  cmnos_barrier_init(&pdev->barrier, 2);
  // The scheduler and address-search attaches.
  pdev->cfg_word49 = cfg->word49;
  wal_tx_sched_attach(pdev);
  wal_pdev_ast_attach(pdev, &cfg->ast_cfg);
  // Shared tables, lock 2 and the TDLS vdevs.
  pdev->index_table = soc->index_table;
  pdev->vdev_handler_pool = soc->vdev_handler_pool;
  cmnos_rmutex_init(&pdev->lock[2]);
  if (cfg->tdls_vdevs) {
    pdev->tdls_pool = soc->tdls;
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_dev_attach: TDLS %u vdevs %u peers", cfg->tdls_vdevs, cfg->tdls_peers);
  }
  wal_tx_pause_pdev_attach(pdev);
  wal_pdev_register_event_handler(pdev, wal_tx_pause_pdev_event_handler, pdev, MASK_PAUSE);
  pdev->power_state_req = pdev->power_state = POWER_STATE_NONE;
  *slot = pdev;
  g_wal_pdev_last = pdev;
  // Rate control and the statistics collector.
  wal_rc_register_pdev_param_op(wal_set_pdev_param);
  wal_rc_enable_dyn_bw(pdev, 1);
  wal_rc_pdev_init_chainmask(pdev);
  const auto* ast = static_cast<const wal_ast_table*>(pdev->ast);
  A_ASSERT(ast != nullptr);
  pdev->stats_collector = wal_txbf_stats_attach(pdev, ast->table_size + ast->overflow_count);
  wal_pdev_register_event_handler(pdev, wal_txbf_stats_power_evt_hdlr, nullptr, MASK_POWER_STATE);
  // Beacon-miss statistics and their interrupts, the DCVS state.
  wal_pdev_bcn_stats_attach(pdev);
  wal_pdev_set_intr_callback(pdev, 0x100, _wal_avg_bmiss_int_handler);
  wal_pdev_set_intr_callback(pdev, INTR_MASK_TBTT, _wal_tbtt_thres_int_handler);
  pdev->dcvs = wal_wdcvs_pdev_attach(pdev, pdev->pdev_id);
  wal_rmc_pdev_attach(pdev);
  wal_pdev_dcvs_thresholds_program(pdev);
  // Hang recovery, MIB counters, the power arbiter.
  wal_pdev_set_intr_callback(pdev, INTR_MASK_MAC_ERR, wal_dev_fatal_int_handler);
  whalEnableInterrupts(pdev->mac_ctx, INTR_MASK_MAC_ERR);
  whalSetMibCountersEnable(pdev->mac_ctx, 1);
  // The MAC's power context: requesters, core-domain client, timers, the
  // power interrupts 0x20000000 and 0x40000000, requester 3 held.
  wal_pm_mac_attach(pdev, pdev->pdev_id);
  // WMAC power and retention.
  whal_wmac_pdev_attach(pdev->mac_ctx);
  whal_mac_rri_pdev_attach(pdev->mac_ctx);
  _whal_retention_mac_attach(pdev->mac_ctx);
  wal_pdev_retention_hooks_register();
  whalEnableInterrupts(pdev->mac_ctx, INTR_MASK_TBTT);
  // Pause pools, ranging and the temperature timer.
  pdev->pause_pending = soc->pause_pools;
  pdev->rtt = wal_rtt_pdev_attach(pdev);
  cmnos_timer_setfn(&pdev->temp_timer, wal_pdev_temp_timer_fn, pdev);
  // The MAC samples its temperature from attach on; the power-state
  // handler stops the timer while the MAC sleeps and restarts it on wake.
  wal_pdev_temp_timer_restart(pdev);
  wal_pdev_register_event_handler(pdev, wal_pdev_temp_power_event, nullptr, MASK_POWER_STATE);
  pdev->sw_dtim = wal_sw_dtim_pdev_attach(pdev);
  halphy_lock_phy(pdev->pdev_id);
  halphy_phy_state[pdev->phy->phy_id & 1].notify_fn[HALPHY_NOTIFY_PERIODIC_QUERY] = whal_wmac_periodic_check_query;
  halphy_ani_Enable(pdev->phy, 1);
  halphy_ani_RegisterSleepCallbacks(pdev->phy, HALPHY_ANI_SLEEP_CB_PHY);
  halphy_unlock_phy(pdev->pdev_id);
  // The remaining locks and fixed words.
  cmnos_rmutex_init(&pdev->lock[3]);
  cmnos_rmutex_init(&pdev->lock[4]);
  pdev->u16_ffff = 0xffff;
  pdev->word_one = 1;
  pdev->end_word = END_WORD;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_dev_attach: pdev %u attached", pdev->pdev_id);
}
