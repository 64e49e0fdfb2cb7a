// Interim definitions of the device layer, until it lands.
#include "wlan/device/interim.h"

#include <stdint.h>

#include "hostif/ce/ce_thread.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wlan/device/wlan_init.h"

WLAN_BSS uint32_t interim_wlan_main_part1_calls;

namespace {
constexpr uint32_t WLAN_THREAD_MSG_COLD_BOOT_CAL = 43;
}

// Stands in for the WLAN stack start: only the configuration defaults, the
// cold-boot calibration's thread-message handler, the thread registrations of
// the owners built so far and the nine WLAN threads.
void wlan_main_part1(void) {
  ++interim_wlan_main_part1_calls;
  if (!g_wlan_fw_config) wlan_fw_config_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_COLD_BOOT_CAL, wal_cold_boot_cal_setup);
  ce_thread_register();
  htc_thread_register();
  pktlog_thread_register();
  cmnos_threads_create();
}
