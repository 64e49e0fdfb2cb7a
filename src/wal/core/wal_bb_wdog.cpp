// The baseband watchdog handler and the hardware tracing arbiter.
//
// Watchdog: the DSR of the pdev's glue interrupt runs only while the MAC is
// awake. It reads and clears the four status words under the PHY lock;
// status word 0 of 0, 10, 0x4000409 or 0x1300000a needs nothing. The first
// watchdog of a pdev writes software event 5 to the hardware tracer. Causes
// the PHY cannot clear (the masks and values of kResetCauses) ask for a MAC
// reset; any other cause re-arms the watchdog, unless the last action was
// less than 5 ms ago, in which case it too asks for the reset.
//
// Tracing: every operation acts on pdev 0 only. The arbiter runs on its
// callers' threads and on "WLAN RT" (message 81, the power events, the
// restore timer); PHY-trace start and stop hold the SoC's tracing mutex.
#include "wal/core/wal_bb_wdog.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "whal/whal_debug.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "wlan/power/wal/wal_pm.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("wal_bb_wdog");

WLAN_BSS wal_hw_tracing_state g_wal_hw_tracing;
WLAN_BSS wal_bb_wdog_pdev g_wal_bb_wdog[WAL_SOC_MAX_PDEVS];
WLAN_BSS uint32_t g_wal_bb_wdog_count;
WLAN_BSS volatile uint32_t g_wal_bb_wdog_debug_hold;

namespace {

enum : uint32_t {
  PMM_AWAKE = 1,
  PM_HOLD = 2,
  PM_RELEASE = 1,
  PM_REQUESTER_REG = 4,
  POWER_SLEEP = 1,
  POWER_AWAKE = 2,
  POWER_NONE = 3,
  RESET_REASON_WDOG = 0,
  SMREC_START = 1,
  SMREC_STOP = 0,
};

// Status word 0 values that need nothing.
constexpr uint32_t kIgnoredCauses[] = {0, 10, 0x4000409, 0x1300000a};
// Causes that only a MAC reset clears: masked patterns, then exact values.
struct masked_cause {
  uint32_t mask, value;
};
constexpr masked_cause kResetPatterns[] = {{0x1e1f00, 0x100}, {0xe1e000, 0x2000}};
constexpr uint32_t kResetCauses[] = {0x200000a, 0x2002009, 0x2081109, 0x13000309, 0x13000d09};

template <uint32_t N>
bool in(const uint32_t (&set)[N], uint32_t v) {
  for (uint32_t x : set)
    if (x == v) return true;
  return false;
}
bool needs_reset(uint32_t s) {
  for (const masked_cause& c : kResetPatterns)
    if ((s & c.mask) == c.value) return true;
  return in(kResetCauses, s);
}

uint32_t slot(const wal_pdev* pdev) { return pdev->pdev_id % WAL_SOC_MAX_PDEVS; }

// The tracing state of `pdev`, null for any pdev but 0.
wal_hw_tracing_state* tracing_of(wal_pdev* pdev) {
  if (!pdev || pdev->pdev_id != 0) return nullptr;
  return pdev->hw_tracing;
}
uint32_t& mac_trc_active(wal_hw_tracing_state* t) { return t->rec.word0; }

wal_hw_tracing_cfg default_cfg() {
  wal_hw_tracing_cfg c{};
  c.type = WAL_HW_TRC_TYPE_DEFAULT;
  c.kind = WAL_HW_TRC_KIND_EVENT;
  return c;
}

// The configuration kept in the state.
wal_hw_tracing_cfg kept_cfg(const wal_hw_tracing_state* t) {
  wal_hw_tracing_cfg c{};
  c.type = t->rec.tracer_type;
  c.kind = t->rec.word2;
  c.event = t->rec.event_cfg;
  c.capture = t->rec.capture_cfg;
  c.extra = t->rec.event_table;
  return c;
}
void keep_cfg(wal_hw_tracing_state* t, const wal_hw_tracing_cfg* c) {
  t->rec.tracer_type = c->type;
  t->rec.word2 = c->kind;
  t->rec.event_table = c->extra;
  if (c->kind == WAL_HW_TRC_KIND_EVENT)
    t->rec.event_cfg = c->event;
  else
    t->rec.capture_cfg = c->capture;
}
bool same_cfg(const wal_hw_tracing_state* t, const wal_hw_tracing_cfg* c) {
  if (t->rec.tracer_type != c->type || t->rec.word2 != c->kind) return false;
  return c->kind == WAL_HW_TRC_KIND_EVENT ? memcmp(&t->rec.event_cfg, &c->event, sizeof c->event) == 0
                                          : memcmp(&t->rec.capture_cfg, &c->capture, sizeof c->capture) == 0;
}
bool same_phy(const wal_hw_trc_phy_params& a, const wal_hw_trc_phy_params& b) {
  if (a.mode != b.mode) return false;
  return a.mode != 0 || (a.value[0] == b.value[0] && a.value[1] == b.value[1]);
}

void restore_timer_fn(cmnos_timer*, void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t) return;
  const wal_hw_tracing_cfg c = kept_cfg(t);
  const wal_hw_trc_phy_params p{};
  wal_hw_tracing_arbiter(pdev, WAL_HW_TRC_REQ_MAC, 0, &c, &p);
}

// The body of message 81 (12 bytes on the target: the pdev pointer, the
// requester, the operation).
struct arbiter_msg {
  wal_pdev* pdev;
  uint32_t requester;
  uint32_t operation;
};

}  // namespace

// ---- baseband watchdog ------------------------------------------------------------------
int wal_bb_wdog_dsr(void* pdev) {
  wal_bb_wdog_handler(static_cast<wal_pdev*>(pdev));
  return 0;
}

void wal_bb_wdog_handler(wal_pdev* pdev) {
  A_ASSERT(pdev != nullptr);
  if (whal_pmm_get_mac_state(pdev->mac_ctx) != PMM_AWAKE) return;
  wal_bb_wdog_pdev& w = g_wal_bb_wdog[slot(pdev)];
  uint32_t st[WAL_BB_WDOG_STATUS_WORDS] = {};
  halphy_lock_phy(pdev->pdev_id);
  halphy_reset_device_GetBBWDogStatus(pdev->phy, st);
  halphy_unlock_phy(pdev->pdev_id);
  const uint32_t count = ++g_wal_bb_wdog_count;
  if (in(kIgnoredCauses, st[0])) {
    ++w.ignored;
    return;
  }
  if (!w.tracer_logged) {
    whal_tracer_log_sw_event(pdev->mac_ctx, WAL_BB_WDOG_SW_EVENT, 0, 0);
    w.tracer_logged = 1;
  }
  halphy_lock_phy(pdev->pdev_id);
  const uint32_t regs = pdev->phy ? (uint32_t)pdev->phy->phy_regs : wlan_hwio_base;  // the block address holds the base
  const uint32_t ctrl1 = whal_rd(regs + HALPHY_BB_WATCHDOG_CTRL_1);
  const uint32_t ctrl2 = whal_rd(regs + HALPHY_BB_WATCHDOG_CTRL_2) & WAL_BB_WDOG_CTRL_2_BITS;
  halphy_unlock_phy(pdev->pdev_id);
  WLAN_PRINTF(MSG_LEGACY_ERROR, "BBWDogCtrlReadBack: phyId %d  BB_WATCHDOG_CTRL_1: 0x%08X  BB_WATCHDOG_CTRL_2: 0x%08X",
              pdev->pdev_id, ctrl1, ctrl2);
  const uint32_t now = cmnos_get_time_ms();
  WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_bb_wdog_handler: time %u status 0x%x 0x%x 0x%x 0x%x count %u", now, st[0], st[1],
              st[2], st[3], count);
  // The stall monitor counts the event; while it cools down a report of
  // rising MAC error counters, that report stands for this event.
  if (auto* m = static_cast<wal_pdev_stall_mon*>(pdev->stall_mon)) {
    ++m->bb_wdog_events;
    if (m->state == WAL_STALL_REASON_MAC_ERRORS) {
      ++w.stall_deferred;
      return;
    }
  }
  while (g_wal_bb_wdog_debug_hold && g_wal_bb_wdog_debug_hold == st[0]) {
  }
  if (needs_reset(st[0]) || (w.acted && now - w.last_action_ms <= WAL_BB_WDOG_REARM_MS)) {
    ++w.resets;
    wal_pdev_reset_request(pdev, RESET_REASON_WDOG);
  } else {
    ++w.rearms;
    halphy_lock_phy(pdev->pdev_id);
    halphy_reset_device_BBConfigWDog(pdev->phy, WAL_BB_WDOG_REARM_OP, 1);
    halphy_unlock_phy(pdev->pdev_id);
  }
  w.last_action_ms = now;
  w.acted = 1;
}

// ---- hardware tracing -------------------------------------------------------------------
void wal_hw_tracing_init(wal_pdev* pdev) {
  if (!pdev || pdev->pdev_id != 0) return;
  wal_hw_tracing_state* t = &g_wal_hw_tracing;
  memset(t, 0, sizeof *t);
  t->pdev = pdev;
  pdev->hw_tracing = t;
  cmnos_timer_setfn(&t->restore_timer, restore_timer_fn, pdev);
  t->trace_buf = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE, WAL_HW_TRACING_BUF_BYTES));
  const wal_hw_tracing_cfg c = default_cfg();
  wal_hw_tracing_mac_trc_apply(pdev, &c);
  cmnos_rmutex_init(&pdev->soc->tracing_lock);
}

void wal_hw_tracing_pdev_event_handler(void* obj, wal_pdev_event* ev, void*) {
  auto* pdev = static_cast<wal_pdev*>(obj);
  if (!pdev || !ev) return;
  const uint32_t state = ev->data[1];
  WLAN_PRINTF(MSG_LEGACY_HIGH, "wal_hw_tracing_pdev_event_handler 0x%x wal_pdev->pdev_id 0x%x power_state0x%x \n",
              ev->type, pdev->pdev_id, state);
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t) return;
  if (ev->type == WAL_PDEV_EVT_POWER_DOWN && (state == POWER_SLEEP || state == POWER_NONE)) {
    if (mac_trc_active(t))
      whal_tracer_stop_capture(WHAL_TRACER_MAC);
    else if (t->phy_trc_active)
      whal_tracer_stop_capture(WHAL_TRACER_PHY);
  } else if (ev->type == WAL_PDEV_EVT_POWER_UP && state == POWER_AWAKE) {
    if (mac_trc_active(t)) {
      const wal_hw_tracing_cfg c = kept_cfg(t);
      wal_hw_tracing_mac_trc_apply(pdev, &c);
    } else if (t->phy_trc_active) {
      const wal_hw_trc_phy_params p = t->phy;
      t->phy_trc_active = 0;
      wal_hw_tracing_phy_trc_start(pdev, &p);
    }
  }
}

void wal_hw_tracing_mac_trc_apply(wal_pdev* pdev, const wal_hw_tracing_cfg* cfg) {
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t || !cfg) return;
  const wal_hw_tracing_cfg c = *cfg;  // the configuration may be the state's own
  whal_tracer_stop_capture(WHAL_TRACER_MAC);
  mac_trc_active(t) = 0;
  keep_cfg(t, &c);
  if (c.kind == WAL_HW_TRC_KIND_EVENT)
    whal_tracer_enable_event_capture(pdev->mac_ctx->mac_id, &t->rec);
  else
    whal_tracer_config_capture(pdev->mac_ctx->mac_id, &t->rec.capture_cfg, c.type);
  mac_trc_active(t) = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "Is configuration default %d", c.type);
}

void wal_hw_tracing_arbiter(wal_pdev* pdev, uint32_t requester, uint32_t operation, const wal_hw_tracing_cfg* cfg,
                            const wal_hw_trc_phy_params* params) {
  if (!cfg || !params) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid config for tracing, ctxts NULL");
    return;
  }
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t) return;
  cmnos_timer_disarm(&t->restore_timer);
  wal_pm_request(pdev, PM_HOLD, PM_REQUESTER_REG, "wal_hw_tracing_arbiter", __LINE__, 1);
  if (requester == WAL_HW_TRC_REQ_MAC) {
    if (operation == 0) {
      if (t->phy_trc_active) {
        WLAN_MSG(MSG_LEGACY_HIGH, "Phy Tracing is in progress, MAC tracing can't be enabled, cache cfg");
        const wal_hw_tracing_cfg c = *cfg;
        keep_cfg(t, &c);
      } else {
        WLAN_MSG(MSG_LEGACY_HIGH, "Mac tracing is enabled, Tracer_type %d", cfg->type);
        if (!(mac_trc_active(t) && same_cfg(t, cfg))) wal_hw_tracing_mac_trc_apply(pdev, cfg);
      }
    } else if (operation == 1) {
      if (!(t->phy_trc_active && same_phy(t->phy, *params))) {
        WLAN_MSG(MSG_LEGACY_HIGH, "Phy tracing event is enabled, stopping MAC tracing");
        if (wal_hw_tracing_phy_trc_start(pdev, params)) {
          whal_tracer_stop_capture(WHAL_TRACER_MAC);
          whal_debug_mac_trace_dump(1);
          mac_trc_active(t) = 0;
        }
      }
    }
  } else if (operation == 0) {
    const wal_hw_tracing_cfg c = default_cfg();
    wal_hw_tracing_mac_trc_apply(pdev, &c);
    WLAN_MSG(MSG_LEGACY_HIGH, "Enabling Event tracing with default configurations");
  } else if (!t->phy_trc_active) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PHY trace is already disabled");
  } else {
    WLAN_MSG(MSG_LEGACY_HIGH, "PHY tracing is disabled");
    wal_hw_tracing_phy_trc_stop(pdev, 1);
    cmnos_timer_arm(&t->restore_timer, (uint64_t)WAL_HW_TRACING_RESTORE_MS * 1000, 0);
  }
  wal_pm_request(pdev, PM_RELEASE, PM_REQUESTER_REG, "wal_hw_tracing_arbiter", __LINE__, 1);
}

void wal_hw_tracing_arbiter_wrapper(wal_pdev* pdev, uint32_t requester, uint32_t operation) {
  if (operation > WAL_HW_TRC_OP_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_hw_tracing_arbiter_wrapper: operation %u above %u, refused", operation,
             WAL_HW_TRC_OP_MAX);
    return;
  }
  const arbiter_msg m = {pdev, requester, operation};
  if (!cmnos_thread_started_count()) {
    wal_hw_tracing_arbiter_msg_hdlr(nullptr, const_cast<arbiter_msg*>(&m), sizeof m);
    return;
  }
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  void* b = cmnos_thread_msg_buf_alloc(rt, WAL_HW_TRACING_MSG, sizeof m);
  A_ASSERT(b != nullptr);
  memcpy(b, &m, sizeof m);
  cmnos_thread_msg_buf_send(rt);
}

void wal_hw_tracing_arbiter_msg_hdlr(void*, void* buf, uint16_t len) {
  A_ASSERT(buf != nullptr && len >= sizeof(arbiter_msg));
  arbiter_msg m;
  memcpy(&m, buf, sizeof m);
  A_ASSERT(m.operation <= WAL_HW_TRC_OP_MAX);
  const wal_hw_tracing_cfg c{};
  const wal_hw_trc_phy_params p = {0, {1, 0, 0}};
  wal_hw_tracing_arbiter(m.pdev, m.requester, 1, &c, &p);
}

uint32_t wal_hw_tracing_phy_trc_start(wal_pdev* pdev, const wal_hw_trc_phy_params* params) {
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t || !params) return 0;
  A_ASSERT(pdev->mac_ctx != nullptr);
  cmnos_rmutex_lock(&pdev->soc->tracing_lock);
  uint32_t started = 0;
  if (pdev->soc->rtt_tracing == 1) {
    WLAN_MSG(MSG_LEGACY_HIGH, "Phy tracing not enabled, RTT running:%d", pdev->soc->rtt_tracing);
  } else {
    if (t->phy_trc_active) wal_hw_tracing_phy_trc_stop(pdev, 0);
    t->phy = *params;
    wal_pm_smrecorder_control(pdev->mac_ctx->mac_id, SMREC_START);
    t->phy_trc_active = 1;
    started = 1;
  }
  cmnos_rmutex_unlock(&pdev->soc->tracing_lock);
  return started;
}

void wal_hw_tracing_phy_trc_stop(wal_pdev* pdev, uint32_t dump) {
  A_ASSERT(pdev != nullptr && pdev->mac_ctx != nullptr);
  wal_hw_tracing_state* t = tracing_of(pdev);
  if (!t) return;
  cmnos_rmutex_lock(&pdev->soc->tracing_lock);
  whal_tracer_stop_capture(WHAL_TRACER_PHY);
  if (dump) wal_pm_smrecorder_dump(pdev->mac_ctx->mac_id);
  t->phy_trc_active = 0;
  cmnos_rmutex_unlock(&pdev->soc->tracing_lock);
}

void wal_hw_tracing_thread_register(void) {
  wlan_thread_msg_handler_register_var_len_buf(WAL_HW_TRACING_MSG, wal_hw_tracing_arbiter_msg_hdlr);
}
