// Radar and phy-error modes of each MAC, and the device's radar notification.
#include "wlan/conn/wlan_phyerr.h"

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

namespace {

enum : uint32_t {
  FLAG_SPECTRAL_OFF = WLAN_PHYERR_F_SPECTRAL_OFF,
  FLAG_PHYERR = WLAN_PHYERR_F_REPORT,
  FLAG_RADAR_OFF = WLAN_PHYERR_F_RADAR_OFF,
  RX_FILTER_RADAR = 1u << 0,   // receive-filter bits given as 1
  SPECTRAL_ENABLE = 1, SPECTRAL_DISABLE = 0,
  NAN_DISABLE_A = 1, NAN_DISABLE_B = 0,
};

// Radar found: NAN stops.
void radar_nan_disable(void*) { wlan_resmgr_nan_disable(NAN_DISABLE_A, NAN_DISABLE_B); }

constexpr uint32_t wlan_dfs_desc[] = {
    WMITLV_ROW(WMI_DFS_ENABLE_CMDID),
    WMITLV_ROW(WMI_DFS_DISABLE_CMDID),
    WMITLV_ROW(WMI_DFS_PHYERR_FILTER_ENA_CMDID),
    WMITLV_ROW(WMI_DFS_PHYERR_FILTER_DIS_CMDID),
};
const wmi_dispatch_entry wlan_dfs_rows[] = {
    {wlan_dfs_wmi_cmd_handler, WMI_DFS_ENABLE_CMDID, 0},
    {wlan_dfs_wmi_cmd_handler, WMI_DFS_DISABLE_CMDID, 0},
    {wlan_dfs_wmi_cmd_handler, WMI_DFS_PHYERR_FILTER_ENA_CMDID, 0},
    {wlan_dfs_wmi_cmd_handler, WMI_DFS_PHYERR_FILTER_DIS_CMDID, 0},
};

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_dfs_dispatch_table =
    wmi_dispatch_table_of(wlan_dfs_rows, WMI_DISPATCH_THREAD_RX, wlan_dfs_desc);

void wlan_phyerr_register(void) {
  _WMI_RegisterDispatchTable(&wlan_dfs_dispatch_table);
  wlan_unit_test_register(WLAN_PHYERR_UNIT_TEST_MODULE, wlan_phyerr_unit_test);
}

uint32_t wlan_phyerr_set_mode(wlan_phyerr* obj, uint32_t mode) {
  if (!obj || mode < WLAN_PHYERR_MODE_SPECTRAL_ON || mode > WLAN_PHYERR_MODE_RADAR_OFF) {
    WLAN_MSG(MSG_LEGACY_ERROR, "phyerr: mode %u refused", mode);
    return WLAN_PHYERR_BAD_MODE;
  }
  WLAN_MSG(MSG_LEGACY_MED, "phyerr: mode %u (flags %#x)", mode, obj->flags);
  switch (mode) {
    case WLAN_PHYERR_MODE_SPECTRAL_ON:
      obj->flags &= ~FLAG_SPECTRAL_OFF;
      if (obj->wal) wal_pdev_spectral_set_enable(obj->wal, SPECTRAL_ENABLE);
      break;
    case WLAN_PHYERR_MODE_SPECTRAL_OFF:
      obj->flags |= FLAG_SPECTRAL_OFF;
      if (obj->wal) wal_pdev_spectral_set_enable(obj->wal, SPECTRAL_DISABLE);
      break;
    case WLAN_PHYERR_MODE_PHYERR_ON: obj->flags |= FLAG_PHYERR; break;
    case WLAN_PHYERR_MODE_PHYERR_OFF: obj->flags &= ~FLAG_PHYERR; break;
    case WLAN_PHYERR_MODE_RADAR_ON:
      obj->flags &= ~FLAG_RADAR_OFF;
      if (obj->wal) wal_rx_filter_clear_bits(obj->wal, RX_FILTER_RADAR);
      break;
    default:
      obj->flags |= FLAG_RADAR_OFF;
      if (obj->wal) wal_rx_filter_set_bits(obj->wal, RX_FILTER_RADAR);
      break;
  }
  return 0;
}

uint32_t wlan_phyerr_set_mode_mac(wlan_dev* d, uint32_t mac, uint32_t mode) {
  if (!d || mac >= d->mac_count || mac >= WAL_MAX_MACS || !d->pdev[mac]) return WLAN_PHYERR_BAD_MODE;
  wlan_pdev* p = d->pdev[mac];
  p->phyerr.wal = p->wal;
  return wlan_phyerr_set_mode(&p->phyerr, mode);
}

void wlan_phyerr_set_mode_all(wlan_dev* d, uint32_t mode) {
  if (!d) return;
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) wlan_phyerr_set_mode_mac(d, m, mode);
}

void wlan_dfs_wmi_cmd_handler(void*, uint32_t cmd_id, void*, uint32_t) {
  uint32_t mode;
  switch (cmd_id) {
    case WMI_DFS_ENABLE_CMDID: mode = WLAN_PHYERR_MODE_SPECTRAL_OFF; break;
    case WMI_DFS_DISABLE_CMDID: mode = WLAN_PHYERR_MODE_SPECTRAL_ON; break;
    case WMI_DFS_PHYERR_FILTER_ENA_CMDID: mode = WLAN_PHYERR_MODE_PHYERR_ON; break;
    case WMI_DFS_PHYERR_FILTER_DIS_CMDID: mode = WLAN_PHYERR_MODE_PHYERR_OFF; break;
    default: return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "phyerr: command %#x, mode %u on every MAC", cmd_id, mode);
  wlan_phyerr_set_mode_all(g_wlan_dev, mode);
}

void wlan_phyerr_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token) {
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_phyerr_unit_test: vdev %u token %u args %u", vdev_id, token, argc);
  for (uint32_t i = 0; args && i < argc; ++i) WLAN_MSG(MSG_LEGACY_HIGH, "wlan_phyerr_unit_test: arg %u = %#x", i, args[i]);
}

void wlan_phyerr_radar_cb_acquire(wlan_dev* d) {
  if (!d) return;
  wlan_radar_notif& r = d->radar_notif;
  ++r.users;
  if (!r.cb && !r.arg) {
    r.cb = radar_nan_disable;
    r.arg = nullptr;
    r.word3 = 0;
  }
}

void wlan_phyerr_radar_cb_release(wlan_dev* d) {
  if (!d) return;
  wlan_radar_notif& r = d->radar_notif;
  if (r.users) --r.users;
  if (r.users == 0) {
    r.cb = nullptr;
    r.arg = nullptr;
    r.word3 = 0;
  }
}
