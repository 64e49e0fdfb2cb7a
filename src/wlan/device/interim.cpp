// Interim definitions of the device layer, until it lands.
#include "wlan/device/interim.h"

#include <stdint.h>

#include "hostif/ce/ce_thread.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "hostif/wmi/wmi_ops.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_dev.h"

WLAN_BSS uint32_t interim_wlan_main_part1_calls;

namespace {
constexpr uint32_t WLAN_THREAD_MSG_COLD_BOOT_CAL = 43;
constexpr uint32_t WLAN_DEV_BANDS_2G_5G = 0x3;  // band bits: 5 GHz bit 0, 2.4 GHz bit 1

// The device as the WMI events describe it: one MAC on both bands with one
// spatial stream, nothing else (the lower MAC's target capabilities are not
// read yet).
constexpr wmi_dev_info wlan_dev_wmi_info = [] {
  wmi_dev_info d{};
  d.band_cap = WLAN_DEV_BANDS_2G_5G;
  d.max_ss[0] = 1;
  return d;
}();
const wmi_dev_info* wlan_dev_wmi_info_get(void*) { return &wlan_dev_wmi_info; }
constexpr wmi_dev_ops wlan_dev_wmi_ops = {.dev_info = wlan_dev_wmi_info_get};
}  // namespace

// Stands in for the device context creation: no context yet, only the
// device's WMI view (fixed capabilities above).
void wlan_dev_init(void) { wmi_dev_register(&wlan_dev_wmi_ops); }

// Stands in for the WLAN stack start: only the configuration defaults, the
// device's WMI view, the cold-boot calibration's thread-message handler, the
// thread registrations of the owners built so far and the nine WLAN threads.
void wlan_main_part1(void) {
  ++interim_wlan_main_part1_calls;
  if (!g_wlan_fw_config) wlan_fw_config_init();
  wlan_dev_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_COLD_BOOT_CAL, wal_cold_boot_cal_setup);
  ce_thread_register();
  htc_thread_register();
  pktlog_thread_register();
  cmnos_threads_create();
}
