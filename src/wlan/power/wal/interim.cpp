// Interim definitions of the lower-MAC side of power management, until it lands.
#include "wlan/power/wal/interim.h"

#include "os/whal_reg_write.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "whal/lputils.h"
#include "whal/whal_power_config_seq.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_pm.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/power/wal/wal_spm.h"

WLAN_PERSIST interim_wal_spm_counts interim_wal_spm_calls;

// Stands in for the power manager's latency request.
void _wal_spm_update_latency(uint32_t) { ++interim_wal_spm_calls.latency; }
// Stands in for the power manager's battery-voltage update.
void wal_spm_vbatt_update(uint32_t level) {
  ++interim_wal_spm_calls.vbatt;
  interim_wal_spm_calls.last_vbatt = level;
}
WLAN_BSS interim_wal_pm_counts interim_wal_pm_calls;

namespace {
constexpr whal_reg_pd_ops kRegGuard = {wal_css_reg_access_allowed};
constexpr wlan_thread_pd_ops kThreadPd = {wal_css_reg_access_allowed, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, {}};
// The calls of the power sequences up into the PHY state recorder.
constexpr whal_pm_ops kWhalPm = {wal_pm_smrecorder_dump, wal_pm_smrecorder_control};
// The six events of the WLAN core power domain's recipe module.
constexpr lputils_event_decl kCssEvents[] = {
    {LPUTILS_CSS_CE_SAVE, "CE save"},         {LPUTILS_CSS_CE_RESTORE, "CE restore"},
    {LPUTILS_CSS_COEX_PWR_OFF, "coex pwr off"}, {LPUTILS_CSS_COEX_PWR_ON, "coex pwr on"},
    {LPUTILS_CSS_DBG_SAVE, "DBG save"},       {LPUTILS_CSS_DBG_RESTORE, "DBG restore"},
};
}  // namespace

// Stands in for the lower-MAC power-management set-up: the power-domain
// registry with the core domain's recipe module declared, the core domain's
// state machine, and the register guard for the register accessors and the
// threads. The registry is set up once per start of the stack.
void wal_pm_init(void) {
  if (!g_lputils_domains) {
    lputils_callback_util_init();
    lputils_callback_instance_init(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, "css_recipe", kCssEvents,
                                   sizeof(kCssEvents) / sizeof(kCssEvents[0]));
  }
  wal_css_sm_init();
  whal_reg_pd_register(&kRegGuard);
  wlan_thread_pd_ops_register(&kThreadPd);
  whal_pm_ops_register(&kWhalPm);
}
// Stand in for the SoC-level power contexts.
void _wal_spm_init(uint32_t) {}
void* wal_sw_dtim_module_init(const void*) { return nullptr; }
// Stand in for the per-pdev power set-up: counted.
// The device takes its MAC's slot of the interim power state.
void wal_pm_pdev_attach(wal_pdev* pdev, uint32_t mac_id) {
  ++interim_wal_pm_calls.pdev_attaches;
  if (mac_id < 2) interim_wal_pm.pdevs[mac_id] = pdev;
}
void* wal_dcvs_pdev_attach(wal_pdev*, uint32_t) { return nullptr; }
void wal_wdcvs_timer_start(wal_pdev*) {}
void wal_wdcvs_reevaluate(wal_pdev*) {}
void* wal_sw_dtim_pdev_attach(wal_pdev*) { return nullptr; }
// Stand in for the power module's interrupt handlers: counted, the bit cleared.
uint32_t _wal_avg_bmiss_int_handler(wal_pdev*) { return ++interim_wal_pm_calls.intr_handlers, 0; }
uint32_t _wal_tbtt_thres_int_handler(wal_pdev*) { return ++interim_wal_pm_calls.intr_handlers, 0; }
uint32_t wal_pm_intr_handler(wal_pdev*) { return ++interim_wal_pm_calls.intr_handlers, 0; }
uint32_t wal_pm_wdog_intr_hdlr(wal_pdev*) { return 0; }

WLAN_BSS interim_wal_pm_state interim_wal_pm;

namespace {
int32_t interim_wal_pm_slot(void* pdev) {
  for (int32_t i = 0; i < 2; ++i)
    if (interim_wal_pm.pdevs[i] == pdev) return i;
  for (int32_t i = 0; i < 2; ++i)
    if (!interim_wal_pm.pdevs[i]) {
      interim_wal_pm.pdevs[i] = pdev;
      return i;
    }
  return 0;
}
}  // namespace

// Stands in for the SoC's fast wake: counted.
void wal_soc_fast_wake(uint32_t request) { interim_wal_pm.fast_wake += request ? 1 : -1; }
// Stands in for the MAC's power vote: holds less releases per device, every
// requester together.
void wal_pm_request(wal_pdev* pdev, uint32_t op, uint32_t, const char*, uint32_t, uint32_t) {
  if (!pdev) return;
  interim_wal_pm.held[interim_wal_pm_slot(pdev)] += op == WAL_PM_REQ_HOLD ? 1 : -1;
  if (op == WAL_PM_REQ_HOLD) ++interim_wal_pm.requests;
}
// Stands in for the power-management parameters: stored (first device's view).
// The last call is recorded for the vdev parameters' view as well.
int wal_pm_set_param(void* pdev, uint32_t param, uint32_t value) {
  (void)interim_wal_pm_slot(pdev);
  if (param >= 16) return -1;
  interim_wal_pm.params[param] = value;
  ++interim_wal_pm_params.calls;
  interim_wal_pm_params.last_param = param;
  interim_wal_pm_params.last_value = value;
  return 0;
}
// Stands in for the arbiter renewals: the last values per device.
void wal_pm_arbiter_renew(void* pdev, uint32_t flag) { interim_wal_pm.arbiter_flag[interim_wal_pm_slot(pdev)] = flag; }
void wal_pm_link_speed_request(void* pdev, uint32_t level) { interim_wal_pm.link_speed[interim_wal_pm_slot(pdev)] = level; }
// Stands in for the power-debug configuration: counted.
void wal_power_debug_change_config(uint32_t, uint32_t, uint32_t) { ++interim_wal_pm.debug_calls; }
WLAN_BSS interim_wal_pm_param_rec interim_wal_pm_params;

// ---- the core power-domain mode of pdev parameter 50 (the byte and the word are kept) ----

WLAN_BSS uint8_t interim_wal_css_mode;
WLAN_BSS uint32_t interim_wal_css_mode_flag;

// Stands in for the core power-domain mode: kept.
void wal_css_set_mode(uint32_t value) {
  interim_wal_css_mode = (uint8_t)value;
  interim_wal_css_mode_flag = (value & 0xff) != 3;
}

// ---- the buffered-peer power-save records ----

WLAN_BSS interim_ps_buf_state interim_ps_buf;

// Stands in for the peer's buffered-frame record: the test's one peer has it.
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* peer) {
  return peer && peer == interim_ps_buf.peer ? &interim_ps_buf.rec : nullptr;
}
// Stands in for the buffered-peer machine: counted; event 0 ends the holding.
void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* rec, uint32_t event) {
  ++interim_ps_buf.dispatches;
  interim_ps_buf.last_event = event;
  if (rec && event == 0) {
    rec->flags &= ~1u;
    rec->start_ms = 0;
  }
}

// ---- the software-DTIM vdev record (wal_css.h) ----

// Stand in for the vdev's software-DTIM record: none kept.
void wal_sw_dtim_vdev_attach(wal_vdev*) {}
void wal_sw_dtim_vdev_detach(wal_vdev*) {}

// Stands in for the clock/voltage vote of a client: counted.
WLAN_BSS interim_wal_wdcvs_counts interim_wal_wdcvs;
void wal_wdcvs_client_acquire(uint32_t client) {
  __atomic_fetch_add(&interim_wal_wdcvs.acquires, 1, __ATOMIC_RELAXED);
  interim_wal_wdcvs.last_client = client;
}
void wal_wdcvs_client_release(uint32_t client) {
  __atomic_fetch_add(&interim_wal_wdcvs.releases, 1, __ATOMIC_RELAXED);
  interim_wal_wdcvs.last_client = client;
}
// Stands in for the WMAC power state's hardware-DTIM awake test: the knob.
bool wal_pm_wmac_hw_dtim_awake(uint32_t pdev_id) { return pdev_id < 2 && interim_wal_pm.hw_dtim_awake[pdev_id]; }
// Stand in for the MAC's beacon statistics of the average beacon miss:
// kept by the device's slot for the tests.
WLAN_BSS interim_wal_avg_bmiss_state interim_wal_avg_bmiss;
void _wal_avg_bmiss_get_bcn_stats(wal_pdev* p, uint32_t* count, uint32_t hist[8], uint32_t) {
  const int32_t m = interim_wal_pm_slot(p);
  *count = interim_wal_avg_bmiss.count[m];
  if (hist)
    for (uint32_t i = 0; i < 8; ++i) hist[i] = interim_wal_avg_bmiss.hist[m][i];
}
void _wal_avg_bmiss_set_bcn_stats(wal_pdev* p, uint8_t count, uint8_t missed, const uint32_t hist[8]) {
  const int32_t m = interim_wal_pm_slot(p);
  ++interim_wal_avg_bmiss.stats_sets;
  interim_wal_avg_bmiss.count[m] = count;
  interim_wal_avg_bmiss.missed[m] = missed;
  for (uint32_t i = 0; i < 8; ++i) interim_wal_avg_bmiss.hist[m][i] = hist[i];
}
// Stand in for the station power save's CCK blocker and its configuration:
// the knobs, by the device's slot.
void wal_ps_sta_disable_cck_blocker(void* pdev, uint32_t value) { interim_wal_pm.cck_lifted[interim_wal_pm_slot(pdev)] = value; }
uint64_t wal_ps_sta_get_cck_cfg(void* pdev) { return interim_wal_pm.cck_cfg[interim_wal_pm_slot(pdev)]; }
