// Power debug commands (wal_power_debug.h).
#include "wlan/power/wal/wal_power_debug.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "whal/whal_pause.h"
#include "whal/whal_power_dbg.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"

CMNOS_ASSERT_FILE("wal_power_debug.cpp");

WLAN_BSS wal_power_debug_ops g_wal_power_debug_ops;

void wal_power_debug_register_core(const wal_power_debug_ops* ops) {
  wal_power_debug_ops& o = g_wal_power_debug_ops;
  o.cce_dump_rules = ops ? ops->cce_dump_rules : nullptr;
  o.rc_power_debug = ops ? ops->rc_power_debug : nullptr;
  o.rf_reset = ops ? ops->rf_reset : nullptr;
  o.hw_tracing_wrapper = ops ? ops->hw_tracing_wrapper : nullptr;
  o.hw_tracing_arbiter = ops ? ops->hw_tracing_arbiter : nullptr;
}

void wal_power_debug_register_device(const wal_power_debug_ops* ops) {
  wal_power_debug_ops& o = g_wal_power_debug_ops;
  o.gtx_dbg = ops ? ops->gtx_dbg : nullptr;
  o.fixed_rate_dbg = ops ? ops->fixed_rate_dbg : nullptr;
}

namespace {

enum : uint32_t {
  CMD_HWDTIM = 1,
  CMD_CCE = 2,
  CMD_CRASH = 4,
  CMD_VOTE_DUMP = 5,
  CMD_GPIO_PWR_PROFILE = 6,
  CMD_IMPS = 7,
  CMD_EBT_CNT = 8,
  CMD_FAST_WAKE_TIMER = 9,
  CMD_DTIM_SYNTH = 10,
  CMD_CCE_COUNTER = 11,
  CMD_CSS_LOCK = 12,
  CMD_DTIM_RF_CHAIN = 13,
  CMD_SLEEP_FAIL_POLICY = 14,
  CMD_FAST_WAKE = 15,
  CMD_ASSERT = 16,
  CMD_GTX = 17,
  CMD_ROGUE_AP = 18,
  CMD_FORCE_SWDTIM = 19,
  CMD_CHAIN_IMBALANCE = 20,
  CMD_FIXED_RATE = 21,
  CMD_NAP_RSSI = 22,
  CMD_RC = 23,
  CMD_PHY_TRACER = 25,
  CMD_MAC_TRACER = 26,
  CMD_VBATT = 27,
  CMD_RF_RESET = 28,

  REQ_WAL_CLIENT = 4,   // the lower MAC's counting requester
  PM_HOLD = 2,
  PM_RELEASE = 1,
  CSS_CLIENT_DEBUG = 5,
  RF_RESET_REASON_DEBUG = 8,
  PM_PARAM_CHAIN_DTIM_SEL = 10,
  PM_PARAM_CHAIN_DTIM_THRESH = 11,
  HW_TRACING_PHY_REQUESTER = 2,
};

// The pdev of index `idx` of the SoC's table, or null (logged).
wal_pdev* pdev_of(uint32_t cmd, uint32_t idx) {
  wal_soc* soc = g_wal_soc;
  wal_pdev* p = soc && idx < soc->num_macs && idx < WAL_SOC_MAX_PDEVS ? soc->pdev[idx] : nullptr;
  if (!p) WLAN_MSG(MSG_LEGACY_ERROR, "power debug %u: pdev %u does not exist, refused", cmd, idx);
  return p;
}

// Fewer than `need` argument words: logged, false.
bool has_args(uint32_t cmd, uint32_t n, uint32_t need) {
  if (n >= need) return true;
  WLAN_MSG(MSG_LEGACY_ERROR, "power debug %u: %u argument words, %u needed", cmd, n, need);
  return false;
}

// The usual frame: pdev args[1], value args[2], the MAC held awake by
// requester 4 around the change and released on every path.
class frame {
 public:
  frame(const char* name, uint32_t cmd, uint32_t n, const uint32_t* args, uint32_t need = 3) : name_(name), cmd_(cmd) {
    if (n < 2 || !has_args(cmd, n, need)) return;
    pdev_ = pdev_of(cmd, args[1]);
    if (!pdev_) return;
    value_ = args[2];
    WLAN_MSG(MSG_LEGACY_HIGH, "power debug %u: value %u pdev %u", cmd, value_, args[1]);
    wal_pm_request(pdev_, PM_HOLD, REQ_WAL_CLIENT, name_, __LINE__, 1);
  }
  ~frame() {
    if (pdev_) wal_pm_request(pdev_, PM_RELEASE, REQ_WAL_CLIENT, name_, __LINE__, 1);
  }
  frame(const frame&) = delete;
  frame& operator=(const frame&) = delete;
  explicit operator bool() const { return pdev_ != nullptr; }
  wal_pdev* pdev() const { return pdev_; }
  wal_pm_mac_ctxt* pm() const { return wal_pm_mac_ctxt_of(pdev_); }
  whal_mac_ctx* mac() const { return pdev_->mac_ctx; }
  uint32_t value() const { return value_; }
  void unknown() const {
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug %u: value %u not known, nothing changed", cmd_, value_);
  }

 private:
  const char* name_;  // the caller name of the power requests
  uint32_t cmd_;
  wal_pdev* pdev_ = nullptr;
  uint32_t value_ = 0;
};

void hwdtim_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_hwdtim_cmd", CMD_HWDTIM, n, args);
  if (!f) return;
  wal_pm_mac_ctxt* pm = f.pm();
  if (!pm) return;
  if (f.value() == 0)
    pm->sleep_inhibit = 1;
  else if (f.value() == 1)
    pm->sleep_inhibit = 0;
  else
    f.unknown();
}

void cce_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_cce_cmd", CMD_CCE, n, args);
  if (!f) return;
  for (wal_vdev* v = f.pdev()->vdev_head; v; v = v->next_on_pdev) {
    if (v->type != 1 || !(v->flags & WAL_VDEV_F_STARTED)) continue;
    if (f.value() == 0 || f.value() == 1)
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_cce_cmd: vdev %u value %u", v->vdev_id, f.value());
    else if (f.value() == 2 && g_wal_power_debug_ops.cce_dump_rules)
      g_wal_power_debug_ops.cce_dump_rules(v);
    else if (f.value() != 2)
      f.unknown();
  }
}

[[noreturn]] void trigger_crash_cmd(uint32_t n, const uint32_t* args) {
  if (n >= 2) {
    const uint64_t start = cmnos_get_time_us64() / 1000;
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_trigger_crash_cmd: crash in %u ms", args[1]);
    while (cmnos_get_time_us64() / 1000 - start < args[1]) cmnos_delay_us(100);  // spins
  }
  A_ASSERT_FAIL();
}

void vote_dump(void) {
  WLAN_MSG(MSG_LEGACY_HIGH, "power debug: vote dump");
  if (wal_pm_upper_dump_fn dump = wal_pm_arbiter_upper_dump_hook()) dump();
  wal_pm_vote_registry_dump();
}

void gpio_pwr_profile(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_GPIO_PWR_PROFILE, n, 4)) return;
  if (args[1] > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm_gpio_pwr_profile: MAC %u not 0 or 1, refused", args[1]);
    return;
  }
  frame f("wal_pm_gpio_pwr_profile", CMD_GPIO_PWR_PROFILE, n, args, 4);
  if (f) whal_pmm_gpio_pwr_profile(args[1], args[2], args[3]);
}

void imps_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_imps_cmd", CMD_IMPS, n, args);
  if (!f || !f.pm()) return;
  if (f.value() <= 1)
    f.pm()->imps_enabled = f.value();
  else
    f.unknown();
}

void ebt_cnt_thres(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_conf_ebt_cnt_thres", CMD_EBT_CNT, n, args);
  if (!f) return;
  whal_wmac_mac_ctxt* w = whal_wmac_get_mac_ctxt(f.mac());
  if (f.value() & 0xffff) w->ebt_cnt_thres = static_cast<uint16_t>(f.value());
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_conf_ebt_cnt_thres: threshold %u", w->ebt_cnt_thres);
}

// Sub-commands 9 (timer mode) and 15 (wake mode).
void mac_fast_wake_cmd(uint32_t n, const uint32_t* args, uint32_t mode) {
  if (n < 2 || !has_args(mode, n, 3)) return;
  wal_pdev* p = pdev_of(mode, args[1]);
  if (!p) return;
  const uint32_t v = args[2];
  if (mode == CMD_FAST_WAKE_TIMER) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_mac_fast_wake_cmd: timer mode %u pdev %u", v, args[1]);
    if (v == 1)
      wal_wdcvs_timer_enable(p);
    else if (v == 0)
      wal_wdcvs_timer_disable(p);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_power_debug_mac_fast_wake_cmd: timer mode value %u not known", v);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_mac_fast_wake_cmd: wake mode %u pdev %u", v, args[1]);
  if (v == 1)
    wal_pm_request(p, PM_HOLD, REQ_WAL_CLIENT, "wal_power_debug_mac_fast_wake_cmd", __LINE__, 1);
  else if (v == 0)
    wal_pm_request(p, PM_RELEASE, REQ_WAL_CLIENT, "wal_power_debug_mac_fast_wake_cmd", __LINE__, 1);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_power_debug_mac_fast_wake_cmd: wake mode value %u not known", v);
}

void dtim_synth_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_dtim_synth_cmd", CMD_DTIM_SYNTH, n, args);
  if (!f) return;
  if (f.value() <= 1)
    whal_wmac_set_param(f.mac(), WHAL_WMAC_PARAM_REDUCED_CHAIN_SLEEP, f.value());
  else
    f.unknown();
}

void cce_counter(uint32_t n, const uint32_t* args) {
  // Held like the frame, without its count check: the words it reads are checked here.
  if (!has_args(CMD_CCE_COUNTER, n, 3)) return;
  frame f("wal_power_debug_cce_counter", CMD_CCE_COUNTER, n, args);
  if (!f) return;
  const uint32_t op = args[2];
  if (n == 4 && op == 0) {
    whal_cce_counter_set_source(f.mac(), 1, args[3] & 0xffff);
  } else if (op == 1) {
    whal_cce_counter_dump(f.mac());
  } else if (n == 5 && op == 2) {
    whal_cce_counter_set_source(f.mac(), 1, args[3] & 0xffff);
    whal_cce_counter_set_source(f.mac(), 2, args[4] & 0xffff);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_power_debug_cce_counter: op %u with %u words not known", op, n);
  }
}

void css_lock_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_CSS_LOCK, n, 2)) return;
  if (args[1] == 1)
    wal_css_acquire_lock(CSS_CLIENT_DEBUG);
  else if (args[1] == 0)
    wal_css_release_lock(CSS_CLIENT_DEBUG);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_power_debug_css_lock_cmd: value %u not known", args[1]);
}

void dtim_rf_chain_ctrl_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_dtim_rf_chain_ctrl_cmd", CMD_DTIM_RF_CHAIN, n, args);
  if (!f || !f.pm()) return;
  if (f.value() == 1) {
    whal_wmac_set_param(f.mac(), WHAL_WMAC_PARAM_SLEEP_OPTION, 1);
    whal_wmac_set_param(f.mac(), WHAL_WMAC_PARAM_FULL_CHAIN_FORCED, 1);
    f.pm()->sleep_opts_locked = 1;
  } else if (f.value() == 0) {
    f.pm()->sleep_opts_locked = 0;
  } else {
    f.unknown();
  }
}

void sleep_fail_policy_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_SLEEP_FAIL_POLICY, n, 2)) return;
  wal_css_set_sleep_failure_policy(args[1] & 0xff);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_sleep_fail_policy_cmd: policy %u", args[1] & 0xff);
}

void gtx_dbg(uint32_t n, const uint32_t* args) {
  if (g_wal_power_debug_ops.gtx_dbg)
    g_wal_power_debug_ops.gtx_dbg(n, args);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug: no green-transmit debug registered");
}

void rogue_ap_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_mac_sim_rogue_ap_cmd", CMD_ROGUE_AP, n, args);
  if (!f) return;
  if (f.value() == 1)
    whal_wmac_set_flags(f.mac(), 1);
  else if (f.value() == 0)
    whal_wmac_clear_flags(f.mac(), 1);
  else
    f.unknown();
}

void force_swdtim_cmd(uint32_t n, const uint32_t* args) {
  frame f("wal_power_debug_force_swdtim_cmd", CMD_FORCE_SWDTIM, n, args);
  if (!f || !f.pm()) return;
  if (f.value() == 0)
    f.pm()->mac_pm_flag = 1;
  else if (f.value() == 1)
    f.pm()->mac_pm_flag = 0;
  else
    f.unknown();
}

void chain_imbalance_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_CHAIN_IMBALANCE, n, 4)) return;
  wal_pdev* p = pdev_of(CMD_CHAIN_IMBALANCE, args[1]);
  if (!p) return;
  const uint32_t sel = args[2], v = args[3];
  if (sel == 0)
    wal_pm_set_param(p, PM_PARAM_CHAIN_DTIM_SEL, v);
  else if (sel == 1)
    wal_pm_set_param(p, PM_PARAM_CHAIN_DTIM_THRESH, v);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_high_chain_imbalance_1ch_dtim_cmd: selector %u value %u pdev %u", sel,
           v, args[1]);
}

void fixed_rate(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_FIXED_RATE, n, 3)) return;
  if (g_wal_power_debug_ops.fixed_rate_dbg)
    g_wal_power_debug_ops.fixed_rate_dbg(args[1], args[2]);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug: no fixed-rate debug registered");
}

void nap_rssi_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_NAP_RSSI, n, 3)) return;
  if (!pdev_of(CMD_NAP_RSSI, args[1])) return;
  const uint32_t op = args[2];
  if (op == 0 && !has_args(CMD_NAP_RSSI, n, 5)) return;
  frame f("wal_power_debug_nap_rssi_cmd", CMD_NAP_RSSI, n, args);
  if (!f) return;
  if (op == 0)
    whal_power_dbg_field_set(f.mac()->mac_regs, args[4] & 0xff);
  else if (op == 1)
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_nap_rssi_cmd: threshold %u", whal_power_dbg_field_read(f.mac()));
  else if (op == 2)
    whal_power_dbg_field_clear(f.mac()->mac_regs);
}

void rc_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_RC, n, 3)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "WAL_RA_DBG_CMDID_CONFIG Cmd %d Opcode %d Value %d", args[0], args[1], args[2]);
  if (g_wal_power_debug_ops.rc_power_debug) g_wal_power_debug_ops.rc_power_debug(n, args);
}

void phy_tracer_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_PHY_TRACER, n, 3)) return;
  if (args[1] != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "phy tracer request %d is for MAC ID should be zero", args[2]);
    return;
  }
  wal_pdev* p = pdev_of(CMD_PHY_TRACER, 0);
  if (!p) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "phy tracer request %d is for MAC%d", args[2], args[1]);
  if (args[2] <= 1 && g_wal_power_debug_ops.hw_tracing_wrapper)
    g_wal_power_debug_ops.hw_tracing_wrapper(p, args[2], HW_TRACING_PHY_REQUESTER);
  else if (args[2] > 1)
    WLAN_MSG(MSG_LEGACY_ERROR, "tracer FAILED : provide correct arguments");
}

void mac_tracer_cmd(uint32_t n, const uint32_t* args) {
  if (n != 6 || args[1] != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR,
             "Invalid args: provide correct arguments,num_args should be 5 and pdev_id should be 0");
    return;
  }
  wal_soc* soc = g_wal_soc;
  wal_pdev* p = soc && soc->num_macs ? soc->pdev[0] : nullptr;
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid pdev, pdev is NULL");
    return;
  }
  uint32_t cfg[4] = {0, 0, 0, 0}, extra[4] = {0, 0, 0, 0};
  if (args[2]) {
    if (args[3]) {
      extra[1] = 1;
    } else {
      cfg[1] = 1;
      cfg[2] = args[4];
      if (args[4] == 1) cfg[3] = args[5];
      WLAN_MSG(MSG_LEGACY_HIGH, "mac_tracer->Tracer_type -- %d\n", args[4]);
      if (args[4] != 1 && args[4] != 2) {
        WLAN_MSG(MSG_LEGACY_ERROR, "Invalid augument for MAC Tracer type -- %d\n", args[4]);
        return;
      }
    }
  }
  if (g_wal_power_debug_ops.hw_tracing_arbiter) g_wal_power_debug_ops.hw_tracing_arbiter(p, args[2], args[3], cfg, extra);
}

void vbatt_cmd(uint32_t n, const uint32_t* args) {
  if (!has_args(CMD_VBATT, n, 2)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_power_debug_vbatt_cmd: %u mV", args[1]);
  wal_spm_vbatt_update(args[1]);
}

}  // namespace

void wal_power_debug_change_config(uint32_t n, const uint32_t* args) {
  if (!n || !args) {
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug: no argument words");
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "power debug: sub-command %u, %u argument words", args[0], n);
  switch (args[0]) {
    case CMD_HWDTIM: hwdtim_cmd(n, args); break;
    case CMD_CCE: cce_cmd(n, args); break;
    case CMD_CRASH: trigger_crash_cmd(n, args);
    case CMD_VOTE_DUMP: vote_dump(); break;
    case CMD_GPIO_PWR_PROFILE: gpio_pwr_profile(n, args); break;
    case CMD_IMPS: imps_cmd(n, args); break;
    case CMD_EBT_CNT: ebt_cnt_thres(n, args); break;
    case CMD_FAST_WAKE_TIMER:
    case CMD_FAST_WAKE: mac_fast_wake_cmd(n, args, args[0]); break;
    case CMD_DTIM_SYNTH: dtim_synth_cmd(n, args); break;
    case CMD_CCE_COUNTER: cce_counter(n, args); break;
    case CMD_CSS_LOCK: css_lock_cmd(n, args); break;
    case CMD_DTIM_RF_CHAIN: dtim_rf_chain_ctrl_cmd(n, args); break;
    case CMD_SLEEP_FAIL_POLICY: sleep_fail_policy_cmd(n, args); break;
    case CMD_ASSERT: A_ASSERT_FAIL();
    case CMD_GTX: gtx_dbg(n, args); break;
    case CMD_ROGUE_AP: rogue_ap_cmd(n, args); break;
    case CMD_FORCE_SWDTIM: force_swdtim_cmd(n, args); break;
    case CMD_CHAIN_IMBALANCE: chain_imbalance_cmd(n, args); break;
    case CMD_FIXED_RATE: fixed_rate(n, args); break;
    case CMD_NAP_RSSI: nap_rssi_cmd(n, args); break;
    case CMD_RC: rc_cmd(n, args); break;
    case CMD_PHY_TRACER: phy_tracer_cmd(n, args); break;
    case CMD_MAC_TRACER: mac_tracer_cmd(n, args); break;
    case CMD_VBATT: vbatt_cmd(n, args); break;
    case CMD_RF_RESET:
      if (g_wal_power_debug_ops.rf_reset) g_wal_power_debug_ops.rf_reset(RF_RESET_REASON_DEBUG);
      break;
    default: break;  // 3, 24 and anything above 28: the sub-command is logged only
  }
}

void wal_power_debug_unit_test(uint32_t n, const uint32_t* args, wal_vdev* vdev) {
  if (!vdev || !vdev->pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug unit test: no lower-MAC vdev or pdev, refused");
    return;
  }
  wal_power_debug_change_config(n, args);
}
