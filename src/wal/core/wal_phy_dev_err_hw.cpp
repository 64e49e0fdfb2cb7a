// MAC fatal errors, hang recovery, the RF reset and the SoC hardware glue.
//
// The fatal-error handler runs in the pdev's interrupt thread when the MAC
// dispatch finds logical bit 9 pending. It walks the pending-cause mask from
// bit 0x1 up to 0x4000; for each unit it handles it counts the error, reads
// the unit's cause word, captures the unit's trace (the five tracer units
// through the MAC debug module's tracer rows, the three test-bus units by
// writing each select of their row and reading the trace register), records
// the error for the host's packet-info stream, runs the unit's extra action,
// clears the cause bits it handled and raises pdev event 0x20000. A capture
// is logged in full only when more than a second passed since that unit's
// last full capture, so a unit that keeps failing costs one full dump a
// second; every error is still counted and recorded.
//
// Recoveries escalate to an asynchronous MAC reset request (reason 0 for the
// transmit side, 2 for the receive side): a hardware-scheduler hang result
// of 2, a failed transmit abort, more than four transmit-PCU recoveries
// within one 30 ms window, a receive-OLE unit stuck at push attention.
//
// The RF reset runs on its caller's thread in two passes over the active
// pdevs (activity word 1): stop (claim reason 10, receive filter to 0,
// transmit abort, receive stop), then, after the RF companion chip's reset,
// restart (MAC reset, receive restart, filter restored, spectral sync,
// transmit resume, event 0x8000, reset_pending cleared).
#include "wal/core/wal_phy_dev_err_hw.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "hostif/ce/ce_api.h"
#include "os/pool_mgr_stats.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_debug.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_reset.h"
#include "whal/whal_tracer.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("wal_phy_dev_err_hw");

WLAN_BSS wal_dev_err_stats g_wal_dev_err_stats[WAL_SOC_MAX_PDEVS];
WLAN_BSS txpcu_hang_stats g_txpcu_hang_stats[WAL_SOC_MAX_PDEVS];

namespace {

enum : uint32_t {
  PM_HOLD = 2,
  PM_RELEASE = 1,
  PM_REQUESTER_REG = 4,
  PM_ONE = 1,
  PDEV_SUSPENDED = 0x1,          // state_bits bit 0
  PDEV_ACTIVE = 1,               // the activity (reset-enable) word of a pdev in use
  TXDMA_HANG_CAUSES = 0x104,
  TXPCU_CAUSE_UNCOUNTED = 0x40,  // not counted while the tracer is configured
  HWSCH_NO_RING = 12,
  RXOLE_STATE_BITS = 0x1f,
  ABORT_REASON_RESET = 5,
  RESUME_FLAG_RESET = 0,
  RX_REQUESTER_RESET = 5,
  RESET_FLAGS = 2,
  TRACE_MAC_ALL = 0xff,
  TRACE_VALUE = 255,
  FATAL_LOG_ID = 0x3410,
  FATAL_LOG_MODULE = 18,
};
constexpr uint32_t kRfactrlErrIds[WAL_SOC_MAX_PDEVS] = {WAL_RFACTRL_ERR_ID_MAC0, WAL_RFACTRL_ERR_ID_MAC1};

// How a unit's trace is captured.
enum capture_kind : uint8_t { CAP_NONE, CAP_TRACER, CAP_TBUS };
typedef uint32_t (*tracer_log_fn)(uint32_t mac, uint32_t log);
struct unit_row {
  const char* name;
  capture_kind kind;
  uint8_t tbus_row;         // the unit's row of whal_debug_tbus_table
  tracer_log_fn tracer;     // CAP_TRACER
  uint32_t select_reg;      // CAP_TBUS: MAC block offsets of the select and trace registers
  uint32_t trace_reg;
};
// By cause bit; bits 6, 7, 11 and 12 have no handling (null name).
constexpr unit_row kUnits[WAL_DEV_ERR_UNITS] = {
    {"CRYPTO", CAP_TRACER, 3, whal_debug_crypto_tracer_log, 0, 0},
    {"TXDMA", CAP_TRACER, 8, whal_debug_txdma_tracer_log, 0, 0},
    {"RXDMA", CAP_TRACER, 7, whal_debug_rxdma_tracer_log, 0, 0},
    {"TXPCU", CAP_TRACER, 1, whal_debug_txpcu_tracer_log, 0, 0},
    {"RXPCU", CAP_TBUS, 4, nullptr, 0x12160, 0x12164},
    {"PDG", CAP_TRACER, 2, whal_debug_pdg_tracer_log, 0, 0},
    {nullptr, CAP_NONE, 0, nullptr, 0, 0},
    {nullptr, CAP_NONE, 0, nullptr, 0, 0},
    {"UNIT8", CAP_NONE, 0, nullptr, 0, 0},
    {"UNIT9", CAP_NONE, 0, nullptr, 0, 0},
    {"UNIT10", CAP_NONE, 0, nullptr, 0, 0},
    {nullptr, CAP_NONE, 0, nullptr, 0, 0},
    {nullptr, CAP_NONE, 0, nullptr, 0, 0},
    {"TXOLE", CAP_TBUS, 5, nullptr, 0x1c018, 0x1c010},
    {"RXOLE", CAP_TBUS, 6, nullptr, 0x1b044, 0x1b040},
};
enum : uint32_t { UNIT_TXDMA = 1, UNIT_TXPCU = 3, UNIT_PDG = 5, UNIT_RXOLE = 14 };

// One unit's capture, per pdev (two interrupt threads may run at once).
WLAN_BSS uint8_t g_capture[WAL_SOC_MAX_PDEVS][WAL_DEV_ERR_CAPTURE_MAX];

uint32_t mac_index(const wal_pdev* pdev) { return pdev->mac_ctx->mac_id & 1; }
uint32_t pdev_slot(const wal_pdev* pdev) { return pdev->pdev_id % WAL_SOC_MAX_PDEVS; }

void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The test-bus capture of a unit: each select of its row into the select
// register, the trace register read back; pairs {select, value} into `out`.
uint32_t capture_tbus(wal_pdev* pdev, const unit_row& u, uint32_t full, uint8_t* out) {
  const whal_tbus_row& row = whal_debug_tbus_table[u.tbus_row];
  const uint32_t mac = mac_index(pdev);
  const uint32_t base = pdev->mac_ctx->mac_regs;
  auto* dump = static_cast<uint8_t*>(row.buf[mac]);
  if (!row.selects) return 0;
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < row.count && bytes + 8 <= WAL_DEV_ERR_CAPTURE_MAX; ++i) {
    const uint32_t sel = row.selects[i];
    whal_wr(base + u.select_reg, sel);
    const uint32_t v = whal_rd(base + u.trace_reg);
    if (dump) put32(dump + 4 * i, v);
    put32(out + bytes, sel);
    put32(out + bytes + 4, v);
    bytes += 8;
    if (full)
      WLAN_PRINTF(MSG_LEGACY_HIGH, "%s_TRACER_LOG: mac(%d), tbus_index(0x%x), dbg_select(0x%x), trace(0x%x)", u.name,
                  mac, i, sel, v);
  }
  return bytes;
}

// A tracer unit's capture: the debug module fills the row's buffer.
uint32_t capture_tracer(wal_pdev* pdev, const unit_row& u, uint32_t full, uint8_t* out) {
  const uint32_t mac = mac_index(pdev);
  uint32_t bytes = u.tracer(mac, full);
  const void* buf = whal_debug_tbus_table[u.tbus_row].buf[mac];
  if (!buf) return 0;
  if (bytes > WAL_DEV_ERR_CAPTURE_MAX) bytes = WAL_DEV_ERR_CAPTURE_MAX;
  memcpy(out, buf, bytes);
  return bytes;
}

void reset_request(wal_pdev* pdev, uint32_t reason) {
  // Data-stall debug mode 6 keeps the stalled MAC as it is for inspection.
  if (pdev->data_stall.mode == WAL_DATA_STALL_MODE_NO_RESET) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MAC error: reset (reason %u) skipped in data-stall debug mode", reason);
    return;
  }
  wal_pdev_reset_request(pdev, reason);
}

// Transmit-PCU watchdog: recover by abort and resume, escalate to a MAC reset.
void txpcu_wdog_recover(wal_pdev* pdev, uint64_t now) {
  txpcu_hang_stats& h = g_txpcu_hang_stats[pdev_slot(pdev)];
  const uint32_t r = whal_hwsch_check_and_recover_hang(pdev->mac_ctx, WHAL_HWSCH_HANG_REASON_TXPCU, HWSCH_NO_RING);
  if (r == WHAL_HWSCH_STUCK_IN_WAIT_STATE) {
    reset_request(pdev, WAL_RESET_REASON_TX);
    ++h.reset_requests;
    return;
  }
  if (r != WHAL_HWSCH_HANG_ON_TXPCU_WAIT) return;
  if (h.last_recovery_ms && now - h.last_recovery_ms >= WAL_TXPCU_WINDOW_MS) {
    h.window_recoveries = 0;
    h.last_recovery_ms = 0;
  } else if (h.window_recoveries > WAL_TXPCU_WINDOW_RECOVERIES) {
    h.window_recoveries = 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "TXPCU WDOG error update hang recovery type to dev_reset\n");
    reset_request(pdev, WAL_RESET_REASON_TX);
    ++h.reset_requests;
    return;
  }
  if (!tx_send_abort_tx(pdev, WAL_TXPCU_ABORT_REASON)) {
    reset_request(pdev, WAL_RESET_REASON_TX);
    ++h.abort_failures;
  }
  tx_send_resume_tx(pdev, 1, WAL_TXPCU_ABORT_REASON);
  ++h.window_recoveries;
  h.last_recovery_ms = now;
}

// Receive-OLE push attention: state 17 is stuck; state 6 is stuck unless
// the unit's trace (select 9) shows bit 5.
void rxole_check_hang(wal_pdev* pdev) {
  const uint32_t base = pdev->mac_ctx->mac_regs;
  const uint32_t mac = mac_index(pdev);
  const uint32_t state = whal_rd(base + MAC_RXOLE_SM);
  WLAN_MSG(MSG_LEGACY_HIGH, "rxole_check_hang (mac=%d) state 0x%x", mac, state);
  const uint32_t s = state & RXOLE_STATE_BITS;
  if (s == WAL_RXOLE_STUCK_PUSH_ATTN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rxole_check_hang (mac=%d) stuck at push_attention", mac);
    reset_request(pdev, WAL_RESET_REASON_RX);
  } else if (s == WAL_RXOLE_STATE_CHECK_TRACE) {
    whal_wr(base + MAC_CCE_DBG_SELECT, WAL_RXOLE_TRACE_SELECT);
    const uint32_t trace = whal_rd(base + MAC_CCE_TRACE);
    WLAN_MSG(MSG_LEGACY_HIGH, "rxole_check_hang (mac=%d) trace 0x%x", mac, trace);
    if (!(trace & WAL_RXOLE_TRACE_PUSH_DONE)) {
      const uint32_t n = ++g_whal_rx_cfg_shadow[mac].rx_err_events;
      WLAN_MSG(MSG_LEGACY_ERROR, "rxole_check_hang (mac=%d) stuck, events %u", mac, n);
      reset_request(pdev, WAL_RESET_REASON_RX);
    }
  }
}

// One unit of the mask: count, log, capture, record, extra action, clear, event.
void handle_unit(wal_pdev* pdev, uint32_t n, uint32_t now) {
  const unit_row& u = kUnits[n];
  const uint32_t bit = 1u << n;
  const uint32_t mac = mac_index(pdev);
  whal_intr_state& is = g_whal_intr_state[mac];
  wal_dev_err_stats& st = g_wal_dev_err_stats[pdev_slot(pdev)];
  const uint32_t cause = is.acc[n][0];
  const bool tracer_cfg = whal_tracer_state != WHAL_TRACER_STATE_NONE;
  if (!((n == UNIT_TXPCU || n == UNIT_PDG) && cause == TXPCU_CAUSE_UNCOUNTED && tracer_cfg)) ++st.count[n];
  const uint32_t count = st.count[n];
  wlan_log_write(FATAL_LOG_ID, wlan_log_ctl(FATAL_LOG_MODULE, 1, 3), pdev->pdev_id, cause, count);
  WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_dev_fatal_int_handler: %s error pdev %u cause 0x%x count %u", u.name,
              pdev->pdev_id, cause, count);
  uint8_t* cap = g_capture[pdev_slot(pdev)];
  uint32_t bytes = 0;
  if (u.kind != CAP_NONE) {
    const uint32_t full = !st.last_capture_ms[n] || now - st.last_capture_ms[n] > WAL_DEV_ERR_FULL_CAPTURE_MS;
    if (full) st.last_capture_ms[n] = now ? now : 1;
    bytes = u.kind == CAP_TBUS ? capture_tbus(pdev, u, full, cap) : capture_tracer(pdev, u, full, cap);
  }
  wal_dev_fatal_err_record(n, pdev, count, cause, bit, cap, bytes);
  if (n == UNIT_TXDMA && (cause & TXDMA_HANG_CAUSES))
    whal_hwsch_check_and_recover_hang(pdev->mac_ctx, WHAL_HWSCH_HANG_REASON_SCHED, HWSCH_NO_RING);
  else if (n == UNIT_TXPCU && (cause & WAL_TXPCU_WDOG_CAUSE))
    txpcu_wdog_recover(pdev, now);
  else if (n == UNIT_RXOLE && (cause & 1))
    rxole_check_hang(pdev);
  is.acc[n][0] &= ~cause;
  wal_pdev_event ev{};
  ev.data[0] = bit;
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_DEV_ERR_EVENT);
}

bool pdev_active(const wal_pdev* p) { return p && p->word_one == PDEV_ACTIVE; }
bool pdev_suspended(const wal_pdev* p) { return p->state_bits & PDEV_SUSPENDED; }

void trace_point(uint32_t code, uint32_t value) {
  const uint32_t word = TRACE_MAC_ALL << 16 | wal_event_trace_next();
  wlan_log_write(FATAL_LOG_ID, wlan_log_ctl(FATAL_LOG_MODULE, 1, 3), code, word, value);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal trace 0x%x: 0x%x value %u", code, word, value);
}

// The thread that takes the suspend messages ("WLAN RT"), or null before the threads exist.
cmnos_thread_ctxt* suspend_thread() { return cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr; }

}  // namespace

uint32_t wal_dev_fatal_int_handler(wal_pdev* pdev) {
  A_ASSERT(pdev != nullptr);
  const uint32_t now = cmnos_get_time_ms();
  wal_pm_request(pdev, PM_HOLD, PM_REQUESTER_REG, "wal_dev_fatal_int_handler", __LINE__, PM_ONE);
  whal_intr_state& is = g_whal_intr_state[mac_index(pdev)];
  const uint32_t mask = is.seen;
  for (uint32_t n = 0; n < WAL_DEV_ERR_UNITS; ++n)
    if ((mask & (1u << n)) && kUnits[n].name) handle_unit(pdev, n, now);
  is.seen &= ~mask;
  wal_pm_request(pdev, PM_RELEASE, PM_REQUESTER_REG, "wal_dev_fatal_int_handler", __LINE__, PM_ONE);
  return 0;
}

void wal_dev_fatal_err_record(uint32_t err_id, wal_pdev* pdev, uint32_t count, uint32_t cause, uint32_t,
                              const void* capture, uint32_t capture_bytes) {
  if (!pdev || !wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN)) return;
  static_assert(sizeof(wal_dev_fatal_err_rec) + WAL_DEV_ERR_CAPTURE_MAX <= 864 - 8,
                "a fatal error's record fits one packet-info buffer");
  uint8_t rec[sizeof(wal_dev_fatal_err_rec) + WAL_DEV_ERR_CAPTURE_MAX];
  const wal_dev_fatal_err_rec h = {(uint16_t)err_id, (uint16_t)pdev->pdev_id, count, cause, mac_index(pdev)};
  memcpy(rec, &h, sizeof h);
  if (!capture) capture_bytes = 0;
  if (capture_bytes > WAL_DEV_ERR_CAPTURE_MAX) capture_bytes = WAL_DEV_ERR_CAPTURE_MAX;
  if (capture_bytes) memcpy(rec + sizeof h, capture, capture_bytes);
  wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, rec, sizeof h + capture_bytes, 0, WAL_PKT_INFO_EV_FATAL,
                               mac_index(pdev));
}

// ---- RF reset ----------------------------------------------------------------------------
int wal_soc_rf_reset_allowed(void) {
  wal_soc* soc = g_wal_soc;
  for (uint32_t i = 0; soc && i < soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i) {
    wal_pdev* p = soc->pdev[i];
    if (!pdev_active(p)) continue;
    cmnos_rmutex_lock(&p->svc.reset_lock);
    const uint32_t disabled = p->svc.reset_disabled, pending = p->svc.reset_pending;
    cmnos_rmutex_unlock(&p->svc.reset_lock);
    if (disabled || pending) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev %d reset abort in_progress %x", i, pending);
      return 0;
    }
  }
  return 1;
}

void wal_soc_rf_reset(uint32_t reason) {
  if (!wal_soc_rf_reset_allowed()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MacAndRfReset recipe aborted");
    return;
  }
  wal_soc* soc = g_wal_soc;
  const uint32_t macs = soc ? (soc->num_macs < WAL_SOC_MAX_PDEVS ? soc->num_macs : (uint32_t)WAL_SOC_MAX_PDEVS) : 0;
  if (!macs) {
    halphy_rfa_config_Op15();
    return;
  }
  uint32_t saved_filter[WAL_SOC_MAX_PDEVS] = {};
  for (uint32_t i = 0; i < macs; ++i) {
    wal_pdev* p = soc->pdev[i];
    if (!pdev_active(p)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "pdev state: %d", p ? p->word_one : 0);
      continue;
    }
    wal_pm_request(p, PM_HOLD, PM_REQUESTER_REG, "wal_soc_rf_reset", __LINE__, PM_ONE);
    const uint32_t claim = wal_pdev_reset_claim(p, WAL_RESET_REASON_RF);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "mac_rf_reset: mode=%x,c0=%lx,c1=%lx,inprog=%d,dis=%d,en=%x", WAL_RESET_REASON_RF,
                (unsigned long)(uintptr_t)__builtin_return_address(0), 0ul, p->svc.reset_pending, p->svc.reset_disabled, claim);
    const uint32_t mac = mac_index(p);
    if (wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN)) {
      const uint32_t r[2] = {mac, 0};
      wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, r, sizeof r, 0, WAL_PKT_INFO_EV_RESET, mac);
    }
    saved_filter[i] = g_whal_rx_cfg_shadow[mac].rx_filter_mask;
    whalSetRxFilter(p->mac_ctx, 0);
    const uint32_t tx = tx_send_abort_tx(p, ABORT_REASON_RESET);
    const uint32_t rx = pdev_suspended(p) ? 1 : rx_suspend(p, RX_REQUESTER_RESET, 0);
    WLAN_MSG(MSG_LEGACY_HIGH, "PDEV_RESET (pdev=%d): reset end-rx=%d,tx=%d", p->pdev_id, rx, tx);
  }
  halphy_rfa_config_Op15();
  for (uint32_t i = 0; i < macs; ++i) {
    wal_pdev* p = soc->pdev[i];
    if (!pdev_active(p)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "pdev state: %d ", p ? p->word_one : 0);
      continue;
    }
    whalReset(p->mac_ctx, nullptr, p->chan_reset_opt, RESET_FLAGS, reason);
    if (!pdev_suspended(p)) rx_resume(p, RX_REQUESTER_RESET, 0);
    whalSetRxFilter(p->mac_ctx, saved_filter[i]);
    wal_pdev_spectral_sync(p);
    tx_send_resume_tx(p, RESUME_FLAG_RESET, ABORT_REASON_RESET);
    wal_pdev_event ev{};
    zn_wal_phy_dev_deliver_event(p, &ev, WAL_PDEV_EVT_RESET_DONE);
    ++p->svc.reset_count[0];
    WLAN_MSG(MSG_LEGACY_HIGH, "PDEV_RESET (pdev=%d)", p->pdev_id);
    cmnos_rmutex_lock(&p->svc.reset_lock);
    p->svc.reset_pending = 0;
    cmnos_rmutex_unlock(&p->svc.reset_lock);
    wal_pm_request(p, PM_RELEASE, PM_REQUESTER_REG, "wal_soc_rf_reset", __LINE__, PM_ONE);
  }
}

int wal_rfactrl_err_hdlr(void* id_record) {
  A_ASSERT(id_record != nullptr);
  uint32_t id;
  memcpy(&id, id_record, sizeof id);
  if (id == WAL_RFACTRL_ERR_ID_MAC0)
    halphy_rfa_ctrl_device_ErrorHandler(0);
  else if (id == WAL_RFACTRL_ERR_ID_MAC1)
    halphy_rfa_ctrl_device_ErrorHandler(1);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rfactrl_err_hdlr: unknown id 0x%x", id);
  return 1;
}

// ---- SoC hardware glue -------------------------------------------------------------------
void wal_soc_hw_glue_init(wal_soc* soc, const wal_attach_cfg* cfg) {
  enum : uint32_t { GLUE_BYTES = 5120, GLUE_ENTRIES = 128 };
  // The MSDU bank of each MAC.
  for (uint32_t i = 0; i < soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i)
    if (soc->pdev[i]) wal_tx_config_msdu_bank(soc->pdev[i], soc->tx_soc);
  // The copy-engine ring of the glue: words 29 to 38 of the attach
  // configuration, word 29 the ring of the transmit context that the
  // hardware version selects, word 32 the mode bits.
  uint32_t ring[WAL_GLUE_RING_WORDS];
  memcpy(ring, reinterpret_cast<const uint8_t*>(cfg) + 4 * WAL_GLUE_RING_WORD, sizeof ring);
  // The glue's address word names memory of the SoC's transmit state: its
  // descriptor array, or its MSDU bank for the versions of the list (the
  // pool's first words are counts, no addresses); the low 32 bits here.
  uintptr_t tx_word = 0;
  if (soc->tx_soc) tx_word = whal_hw_version_in_list() ? soc->tx_soc->msdu_bank_base : soc->tx_soc->desc_base;
  ring[0] = (uint32_t)tx_word;
  ring[WAL_GLUE_RING_MODE_WORD - WAL_GLUE_RING_WORD] = WAL_GLUE_RING_MODE;
  ce_ring_program(ring);
  // The 5120-byte history buffer (128 entries of 40 bytes) and its header.
  soc->glue_buf = {cmnos_allocram_base(CMNOS_ARENA_GENERAL, GLUE_BYTES), 0, GLUE_ENTRIES};
  // The pool statistics.
  pool_mgr_stats_init();
  // Board-data operation slot 5.
  soc->bdf_op5_word = halphy_bdf_CallOp5();
  // The PHY notification relay of each pdev.
  for (uint32_t i = 0; i < soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i)
    if (soc->pdev[i]) wal_pdev_register_phy_notify(soc->pdev[i]);
  // The RF-control error interrupts.
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i) {
    soc->rfactrl_err_id[i] = kRfactrlErrIds[i];
    cmnos_dsr_attach(kRfactrlErrIds[i], wal_rfactrl_err_hdlr, const_cast<uint32_t*>(&kRfactrlErrIds[i]));
  }
  // The MAC crash dump, and the always-on power manager's kind-3 bit cleared.
  cmnos_misc_register_crash_cb(whal_debug_crash_dump);
  platform_mpm_aon_config_set_if(3, 0);
}

// ---- host suspend hook ---------------------------------------------------------------------
// The lower MAC's step once the pdev suspend command has suspended every
// MAC: the host suspend hook, with the host's suspend option.
void wal_pdev_suspend_complete(uint32_t option) { wal_soc_suspend_notify(option); }

void wal_soc_suspend_notify(uint32_t value) {
  trace_point(WAL_SOC_SUSPEND_TRACE_NOTIFY, TRACE_VALUE);
  cmnos_thread_ctxt* t = suspend_thread();
  if (!t) {
    wal_soc_suspend_notify_msg_hdlr(nullptr, WAL_SOC_SUSPEND_NOTIFY_MSG, value, nullptr, nullptr);
    return;
  }
  cmnos_thread_msg_send_by_any(t, WAL_SOC_SUSPEND_NOTIFY_MSG, (uint32_t)cmnos_thread_self_id(), value, nullptr,
                               nullptr);
}

void wal_soc_suspend_notify_msg_hdlr(void*, uint32_t, uint64_t value, void*, void*) {
  if (g_wal_soc && g_wal_soc->htt_tgt_rx_suspend_hook) g_wal_soc->htt_tgt_rx_suspend_hook();
  trace_point(WAL_SOC_SUSPEND_TRACE_HOOK_DONE, TRACE_VALUE);
  cmnos_thread_ctxt* t = suspend_thread();
  if (!t || g_cmnos_thread_msg_handlers[WAL_SOC_SUSPEND_DONE_MSG].kind != CMNOS_THREAD_MSG_KIND_DVAL) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_suspend_notify: no handler of message %u, value %u", WAL_SOC_SUSPEND_DONE_MSG,
             (uint32_t)value);
    return;
  }
  cmnos_thread_msg_send_by_any(t, WAL_SOC_SUSPEND_DONE_MSG, (uint32_t)cmnos_thread_self_id(), value, nullptr, nullptr);
}

void wal_phy_dev_err_thread_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_SOC_SUSPEND_NOTIFY_MSG, wal_soc_suspend_notify_msg_hdlr);
}
