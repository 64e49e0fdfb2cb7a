// The device set-parameter operation (command 0x4003 and the device unit
// tests): each parameter id goes to its owner, the lower-MAC device of every
// addressed MAC ("each": every MAC for pdev id 0, else the addressed one),
// of one MAC ("one": the addressed MAC, the first for pdev id 0), the
// chainmask override, the power manager, rate control, link statistics or
// scan. The radio is kept awake around the change: a fast-wake request of
// the SoC for pdev id 0, a named power-management request on the one MAC
// otherwise.
//
// Refused before anything changes (logged): a pdev id that names no MAC of
// the device, a device whose lower MAC is not attached yet, and a burst mode
// above 254.
#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace {

// Lower-MAC parameters that a device parameter sets directly.
struct param_map {
  uint16_t id;
  uint8_t wal;
  uint8_t one;      // 1: the one MAC, 0: each addressed MAC
};
constexpr param_map wlan_pdev_param_map[] = {
    // each
    {5, 9, 0},    {11, 0, 0},   {12, 1, 0},   {13, 2, 0},   {14, 3, 0},   {34, 5, 0},   {37, 10, 0},  {38, 11, 0},
    {39, 12, 0},  {40, 13, 0},  {41, 14, 0},  {42, 15, 0},  {47, 16, 0},  {48, 17, 0},  {60, 27, 0},  {79, 29, 0},
    {91, 40, 0},  {149, 47, 0}, {151, 48, 0}, {152, 49, 0}, {153, 50, 0}, {154, 51, 0}, {155, 52, 0}, {157, 55, 0},
    // one
    {84, 20, 1},  {92, 6, 1},   {93, 21, 1},  {95, 23, 1},  {96, 24, 1},  {100, 25, 1}, {105, 26, 1}, {108, 39, 1},
    {109, 31, 1}, {113, 32, 1}, {114, 33, 1}, {115, 34, 1}, {116, 30, 1}, {117, 36, 1}, {136, 61, 1}, {159, 62, 1},
    {164, 63, 1}, {165, 64, 1}, {193, 66, 1}, {194, 67, 1},
};

enum : uint32_t {
  PARAM_MAX = 207,
  PARAM_LINK_STATS_213 = 213,
  // Lower-MAC parameter numbers the special cases use.
  WAL_P_TXPOWER_2G = 7, WAL_P_TXPOWER_5G = 8, WAL_P_BCN_22 = 22, WAL_P_LIMIT2 = 46,
  WAL_P_160_BIT0 = 56, WAL_P_TX_MODE = 18,
  WAL_PHY_DEV_P43 = 9,
  WAL_PHY_DEV_P104 = 10,
  PM_PARAM_44 = 9,
  RX_FILTER_BIT16 = 1u << 16,
  COEX_NOTICE = 1,       // bits 8-15 of parameters 3 and 4
  TX_MODE_2 = 2,
  RESET_CONFIG = 2,
};

bool is_chainmask_param(uint32_t p) { return p == 1 || p == 2 || (p >= 72 && p <= 75); }

void wlan_pdev_set_chainmask_param(uint32_t param, uint32_t macs, uint32_t value) {
  const uint32_t selector = param <= 2 ? 3 : param <= 73 ? 1 : 2;
  const uint32_t direction = (param == 1 || param == 72 || param == 74) ? 0 : 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "pdev param %u: chainmask override %#x", param, value);
  wlan_chainmask_ovrd_param(macs, selector, value, direction);
}

// Requester id of a MAC's link-speed votes in its power-management arbiter.
constexpr uint32_t WLAN_PM_REQ_LINK_SPEED = 35;

// The MAC's own requester in its arbiter (the one the multi-channel vote
// uses), made at first use.
void* own_pm_req(wlan_pdev* p) {
  if (!p->pm_req) p->pm_req = wlan_pm_arbiter_create_instance(p->pm_arbiter, WLAN_PM_REQ_MULTICHAN, p->mac_id);
  return p->pm_req;
}
// The MAC's first link-speed requester, made at first use.
void* link_speed_req(wlan_pdev* p) {
  if (!p->link_speed_req[0])
    p->link_speed_req[0] = wlan_pm_arbiter_create_instance(p->pm_arbiter, WLAN_PM_REQ_LINK_SPEED, p->mac_id);
  return p->link_speed_req[0];
}
void arbiter_request(wlan_pdev* p, void* req, uint32_t value, uint32_t param) {
  if (!req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev param %u: MAC %u has no arbiter requester", param, p->mac_id);
    return;
  }
  wlan_pm_arbiter_request(p->pm_arbiter, req, value);
}

}  // namespace

int wlan_pdev_set_param(wlan_dev* d, uint32_t pdev_id, uint32_t param, uint32_t value) {
  const uint32_t macs = wlan_pdev_id_to_macs(d, pdev_id);
  if (!macs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev param %u: pdev id %u names no MAC, refused", param, pdev_id);
    return -1;
  }
  for (uint32_t m = 0; m < d->mac_count; ++m)
    if (!d->pdev[m] || !d->pdev[m]->wal) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev param %u: lower MAC not attached, refused", param);
      return -1;
    }
  if (param == 0 || (param > PARAM_MAX && param != PARAM_LINK_STATS_213)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev param %u unknown, ignored", param);
    return -1;
  }
  if (param == 99 && value > WLAN_BURST_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev param 99: burst mode %u above %u, refused", value, WLAN_BURST_MODE_MAX);
    return -1;
  }
  const uint32_t one_mac = pdev_id == WLAN_PDEV_ID_ALL ? 0 : pdev_id - 1;
  wal_pdev* one = d->pdev[one_mac]->wal;
  // Keep the radio awake.
  if (pdev_id == WLAN_PDEV_ID_ALL)
    wal_soc_fast_wake_request(WAL_PM_REQ_HOLD);
  else
    wal_pm_request(one, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_set_param", __LINE__, 1);

  const auto each = [&](auto f) {
    for (uint32_t m = 0; m < d->mac_count; ++m)
      if (macs >> m & 1) f(d->pdev[m]->wal);
  };
  const auto every = [&](auto f) {
    for (uint32_t m = 0; m < d->mac_count; ++m) f(d->pdev[m]->wal);
  };
  bool mapped = false;
  for (const param_map& p : wlan_pdev_param_map) {
    if (p.id != param) continue;
    mapped = true;
    if (p.one)
      wal_set_pdev_param(one, p.wal, value);
    else
      each([&](wal_pdev* w) { wal_set_pdev_param(w, p.wal, value); });
    break;
  }
  if (!mapped) {
    if (is_chainmask_param(param)) {
      wlan_pdev_set_chainmask_param(param, macs, value);
    } else {
      switch (param) {
        case 3:
        case 4:
          if (((value >> 8) & 0xff) == COEX_NOTICE)
            WLAN_MSG(MSG_LEGACY_HIGH, "pdev param %u: coexistence notice %#x", param, value);
          else
            each([&](wal_pdev* w) { wal_set_pdev_param(w, param == 3 ? WAL_P_TXPOWER_2G : WAL_P_TXPOWER_5G, value); });
          break;
        case 94: wal_set_pdev_param(one, WAL_P_BCN_22, value != 0); break;
        case 111: wal_pdev_set_param_sel(one, 1, value); break;
        case 112: wal_pdev_set_param_sel(one, 0, value); break;
        case 7: each([&](wal_pdev* w) { wal_pdev_set_flag(w, WAL_PDEV_FLAG_DEVICE, value != 0); }); break;
        case 10: each([&](wal_pdev* w) { wal_rc_enable_dyn_bw(w, value); }); break;
        case 30:
        case 31:
        case 32:
        case 33:
        case 58:
        case 59:
        case 213: wlan_stats_set_period(wlan_stats_get_ctx(d), param, value); break;
        case 43: each([&](wal_pdev* w) { wal_phy_dev_set_param(w, WAL_PHY_DEV_P43, value); }); break;
        case 63: each([&](wal_pdev* w) { wal_pdev_phy_set(w, 0, value); }); break;
        case 64: each([&](wal_pdev* w) { wal_pdev_phy_set(w, 2, value); }); break;
        case 65: each([&](wal_pdev* w) { wal_pdev_phy_set(w, 1, value); }); break;
        case 44:
          for (uint32_t m = 0; m < d->mac_count; ++m) {
            wlan_pdev* p = d->pdev[m];
            wal_pdev_set_flag(p->wal, WAL_PDEV_FLAG_MAC, value != 0);
            wal_pm_set_param(p->wal, PM_PARAM_44, value != 0);
            arbiter_request(p, own_pm_req(p), value != 0, 44);
          }
          break;
        case 53:
          for (uint32_t m = 0; m < d->mac_count; ++m)
            arbiter_request(d->pdev[m], link_speed_req(d->pdev[m]), value != 0, 53);
          break;
        case 62: each([&](wal_pdev* w) { wal_pdev_set_flag(w, WAL_PDEV_FLAG_WORD, value != 0); }); break;
        case 80: tx_send_set_active_ppdu_duration(one, value >> 24, value & 0xffffff); break;
        case 85:
        case 156: WLAN_MSG(MSG_LEGACY_HIGH, "pdev param %u = %#x", param, value); break;
        case 97: d->byte_100 = (uint8_t)value; break;
        case 98: wal_rx_filter_set_bits(one, RX_FILTER_BIT16); break;
        case 99: g_wlan_pdev_state.burst_mode = (uint8_t)value; break;
        case 104:
          g_wlan_pdev_state.flags_104 = (g_wlan_pdev_state.flags_104 & ~1u) | (value & 1u);
          wal_phy_dev_set_param(one, WAL_PHY_DEV_P104, value);
          wal_pdev_reset_request(one, RESET_CONFIG);
          break;
        case 144:
          each([&](wal_pdev* w) {
            wal_pdev_set_limit(w, value);
            wal_set_pdev_param(w, WAL_P_LIMIT2, value);
          });
          break;
        case 145: each([&](wal_pdev* w) { wal_set_pdev_param(w, WAL_P_LIMIT2, value); }); break;
        case 148:
          g_wlan_pdev_state.word_148 = value;
          WLAN_MSG(MSG_LEGACY_HIGH, "pdev param 148 = %#x", value);
          break;
        case 150:
          g_wlan_pdev_state.byte_150[0] = (uint8_t)value;
          g_wlan_pdev_state.byte_150[1] = (uint8_t)(value >> 16);
          resmgr_chmgr_submit_request(resmgr_get_ctxt(), RESMGR_CHMGR_TYPE_1, nullptr);
          break;
        case 160: {
          each([&](wal_pdev* w) {
            for (uint32_t b = 0; b < 3; ++b) wal_set_pdev_param(w, WAL_P_160_BIT0 + b, value >> b & 1);
          });
          const uint32_t k = (value >> 3) & 7;
          if (k) wal_set_dev_wide_values(k * 0x10001u);
          break;
        }
        case 195: wlan_scan_set_pdev_time_param(d, value); break;
        case 207:
          if (value != 1) break;
          g_wlan_pdev_state.tx_mode = TX_MODE_2;
          if (pdev_id == WLAN_PDEV_ID_ALL)
            every([&](wal_pdev* w) { wal_set_pdev_param(w, WAL_P_TX_MODE, TX_MODE_2); });
          else
            wal_pdev_set_flag(one, WAL_PDEV_FLAG_TX_MODE, TX_MODE_2);
          break;
        default: break;  // accepted, no effect
      }
    }
  }
  if (pdev_id == WLAN_PDEV_ID_ALL)
    wal_soc_fast_wake_request(WAL_PM_REQ_RELEASE);
  else
    wal_pm_request(one, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_set_param", __LINE__, 1);
  return 0;
}
