// Clock and power bring-up of the platform (platform_ccpm_init) and the
// transient power-state requests.
//
// Bring-up: create the clock and power manager with the platform client,
// set its feature flags, take the full CCVS vote, obtain WLAN power state 6
// ("PLATFORM_INIT"), take the subsystem through its power sequence (or reset
// its AXI bridge), switch its always-on domain on, obtain the WLAN clocks
// ("PLATFORM_INIT_CLK", which runs the clock bring-up), initialise the
// connectivity core services, check the hardware variant, configure the
// RF-control bus and wait for the hardware's ready signature.
#include <initializer_list>

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/rfa_regs.h"
#include "os/wlan_data.h"
#include "plat_timer.h"
#include "platform/ccpm/ccpm.h"
#include "rfa/rfa_api.h"
#include "whal/whal_api.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/whal_css_recipe.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_regs.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("plat_ccpm.cpp");

namespace {
// One row per transient power state 1 to 32.
struct plat_transient_row {
  uint16_t sleep_ms;
  uint16_t retries;
  uint16_t duration;
  uint8_t prio[2];
};
constexpr plat_transient_row kTransientRow = {1, 3, 0, {0, 0}};
// States whose bit is set (bit n for state n + 1) are not requested.
constexpr uint32_t kTransientSkipMask = 0x2034FB00u;
constexpr uint32_t LINE_NO_CCPM_CTXT = 729;   // the platform client holds no manager context after the full voltage request
constexpr uint32_t LINE_HW_NOT_READY = 852;   // the hardware's ready signature never came
constexpr uint32_t kTransientMaxState = 32;
constexpr uint32_t kRetryPriority = 0x5A;
enum : uint8_t { kSupportUnknown = 0, kSupported = 1, kUnsupported = 2 };

bool rf_chip_is(uint32_t chip, std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids)
    if (chip == id) return true;
  return false;
}
}  // namespace

WLAN_BSS static uint8_t plat_transient_support;

static uint32_t plat_transient_send(uint32_t state, uint32_t start, const plat_transient_row& row, uint32_t priority,
                                    uint32_t retry) {
  ccpm_ccvs_req req = {};
  req.update_mask = CCPM_CCVS_UPD_CONC_MGR;
  req.cm_type = 1;
  req.cm_scenario = state;
  req.cm_update_scenario = start;
  req.cm_priority = priority == 0xFF ? row.prio[0] : priority;
  req.cm_fc_time = row.prio[1];
  req.cm_duration = row.duration;
  req.cm_start_time = g_plat_ctxt.timer_handle ? timetick_get_ticks() : 0;
  uint32_t rc = ccpm_client_ccvs_update(g_plat_ctxt.plat_ccpm_handle, CCVS_REQ_NONE, &req);
  uint32_t resp = rc == CCPM_SUCCESS ? (0x00010000u | state) : rc;
  PLAT_LOG("platform_transient_state_req : soc request transient_state:%u start:%u retry:%d response:0x%x priority: %d",
           state, start, retry, resp, req.cm_priority);
  return resp;
}

uint32_t platform_transient_state_req(uint32_t state, uint32_t start, uint32_t priority) {
  if (!g_plat_ctxt.plat_ccpm_handle) return 0;
  if (plat_transient_support == kSupportUnknown)
    plat_transient_support = ccpm_transient_state_supported() ? kSupported : kUnsupported;
  if (plat_transient_support != kSupported) return 1;
  if (state < 1 || state > kTransientMaxState || (kTransientSkipMask >> (state - 1) & 1)) return 1;
  PLAT_LOG("platform_transient_state_req : request transient_state:%u start:%u", state, start);
  const plat_transient_row& row = kTransientRow;
  uint32_t resp;
  if (wal_spm_transient_state_req(state, start, row.duration, row.prio[0], &resp)) return resp;
  resp = plat_transient_send(state, start, row, priority, 0);
  for (uint32_t retry = 1; (resp >> 16) != 1 && retry <= row.retries; ++retry) {
    PLAT_LOG("platform_transient_state_req : retry %d of transient_state:%u", retry, state);
    tovu_busywait(row.sleep_ms * 1000u);
    resp = plat_transient_send(state, start, row, priority, retry);
  }
  if ((resp >> 16) != 1) {
    PLAT_ERR("platform_transient_state_req : max retry reached transient_state:%u", state);
    resp = plat_transient_send(state, start, row, kRetryPriority, row.retries + 1);
  }
  return resp;
}

static uint32_t plat_ccpm_fail(bool release) {
  if (release) ccpm_ccvs_plat_req(g_plat_ctxt.plat_ccpm_handle, CCVS_RELEASE_REQ, 0);
  ccpm_mgr_deinit();
  g_plat_ctxt.plat_ccpm_handle = nullptr;
  return 1;
}

// The power-mode manager's record of the clock and power manager: its
// client ("SPM"), its default sleep-vote words, the power request, the vote
// record and the event hook.
namespace {
void* plat_spm_client(void) { return ccpm_get_client(CCPM_CLIENT_KIND_SPM, "SPM", 0); }
// The firmware configuration block carries no sleep-vote words here: the
// sleep record votes nothing beyond the domain's own floor.
void plat_spm_default_words(uint32_t out[WAL_SPM_DEFAULT_WORDS]) {
  for (uint32_t i = 0; i < WAL_SPM_DEFAULT_WORDS; ++i) out[i] = 0;
}
// The manager's in-out state word (the latency vote) travels in the
// request's latency tolerance and comes back from it.
uint32_t plat_spm_request(void* client, uint32_t mode, uint32_t request, uint32_t* inout) {
  ccpm_spm_req_params p = {};
  if (inout) p.fal_tolerance = *inout;
  const uint32_t rc = ccpm_request_wlan_pwr(static_cast<ccpm_client*>(client), mode, request, &p);
  if (inout) *inout = p.fal_tolerance;
  return rc;
}
uint32_t plat_spm_update(void* client, uint32_t type, uint32_t* record) {
  return ccpm_steady_state_update(static_cast<ccpm_client*>(client), type, record);
}
void plat_spm_event_hook(void (*hook)(uint32_t word)) { ccpm_register_cm_event_cb(hook); }
// The firmware nests transient states (a calibration's inside a channel
// change's), which the SPM's single scenario would refuse: the platform
// keeps voting them itself.
constexpr wal_spm_plat_ops kPlatSpmOps = {plat_spm_client,  plat_spm_default_words, plat_spm_request,
                                          plat_spm_update,  plat_spm_event_hook,    false};
}  // namespace

uint32_t platform_ccpm_init(void) {
  const uint32_t soc = g_plat_ctxt.soc_id;
  const uint32_t rf = halphy_rfa_config_device_GetChipId();
  const bool cold_boot = plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL;
  if (ccpm_mgr_init(cold_boot ? 1 : 0) != CCPM_SUCCESS) return 1;
  g_plat_ctxt.plat_ccpm_handle = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
  if (!g_plat_ctxt.plat_ccpm_handle) return plat_ccpm_fail(false);
  ccpm_client* h = g_plat_ctxt.plat_ccpm_handle;

  uint32_t flags;
  if (rf_chip_is(rf, {0x4002, 0x4007}))
    flags = soc != 400 ? 0x40000u : 0;
  else
    flags = (cold_boot && soc != 400) ? 0x40000u : 0;
  ccpm_update_flags(flags);

  if (ccpm_ccvs_plat_req(h, CCVS_FULL_REQ, 0) != CCPM_SUCCESS) return plat_ccpm_fail(false);
  A_ASSERT_LINE(h->ctxt != nullptr, LINE_NO_CCPM_CTXT);
  flags = 0;
  if (soc == 318) flags = 0x40000u;
  if (soc > 338) flags = 0x100000u;
  ccpm_update_flags(flags);

  if (ccpm_request_wlan_pwr(h, CCPM_MODE_PLATFORM_INIT, CCPM_REQ_INIT, nullptr) != CCPM_SUCCESS)
    return plat_ccpm_fail(true);
  tovu_busywait(10000);
  g_plat_ctxt.wlan_powered = 1;
  wal_spm_plat_ops_register(&kPlatSpmOps);

  if (hwio_abs_read32(PLAT_REG_AON_CFG) & 1u)
    plat_wlan_ss_power_seq(4);
  else
    plat_hw_axi_bridge_reset();

  uint32_t aon = hwio_abs_read32(PLAT_REG_AON_CFG);
  hwio_abs_write32(PLAT_REG_AON_CFG, (aon & ~((1u << 2) | (1u << 14) | (1u << 19))) | 1u);
  uint32_t i = 0;
  while (i < 10 && !(hwio_abs_read32(PLAT_REG_AON_CFG) & 1u)) {
    tovu_busywait(10);
    ++i;
  }
  if (!(hwio_abs_read32(PLAT_REG_AON_CFG) & 1u)) PLAT_ERR("platform_ccpm_init: always-on domain bit 0 not set");
  tovu_busywait(3000);
  aon = hwio_abs_read32(PLAT_REG_AON_CFG);
  PLAT_LOG("platform_ccpm_init: aon cfg 0x%x", aon);
  plat_hw_power_on(1);

  if (ccpm_request_wlan_pwr(h, CCPM_MODE_PLATFORM_INIT_CLK, CCPM_REQ_INIT, nullptr) != CCPM_SUCCESS)
    return plat_ccpm_fail(true);

  if (!platform_kvns_core_disabled() && plat_kvns_core_init) plat_kvns_core_init();
  platform_mpm_aon_config_set(2, 1);
  platform_mpm_aon_config_set(3, 1);
  hwio_write32(PLAT_WIN_CLK_GATE_CFG, 0x1FF);
  hwio_write32(PLAT_WIN_CLK_SRC_LOCK, 0x30);
  whal_css_init_recipe();

  plat_init_num_macs();
  ccpm_rfactrl_bus_config(plat_hwio_base(), rf_chip_is(rf, {0x4002, 0x4007, 0x4019}) ? 1 : 0);

  if (plat_hw_ready_sig_wait() != 0) {
    PLAT_ERR("platform_ccpm_init: hardware ready signature timed out");
    plat_pm_status_dump();
    A_ASSERT_LINE(0, LINE_HW_NOT_READY);
  }
  if (rf == 0x4001) hwio_write32(RFA_REV_FIXUP, 0x80010000u);
  return 0;
}
