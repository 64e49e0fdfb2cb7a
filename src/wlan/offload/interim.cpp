// Interim definitions of the host offloads, until they land.
#include "wlan/offload/interim.h"

#include <string.h>

#include "hostif/htt/ipa/wdi_ipa.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "resmgr/scan/wlan_extscan.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"


WLAN_DATA interim_offldmgr_data_state interim_offldmgr_data = {0, 0};
// Stands in for the offload manager's status classifier: the knob's decision.
uint32_t _offldmgr_statusbuf_data_handler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  ++interim_offldmgr_data.statusbuf_calls;
  return interim_offldmgr_data.statusbuf_decision;
}
// Stands in for the wake-on-WLAN notification list: accepted, never notified.
int wlan_wow_register_notif_handler(wlan_dev*, wlan_wow_notif_fn fn, void*) { return fn ? 0 : -1; }

// ---- the wake-on-WLAN state ----

// Stands in for the host's wake-up command: the extended-scan reports that
// woke the host are replayed once it is up (the pending cache report as
// operation event 128, the hotlists' lost checks from their wake records).
void _wow_host_wakeup_cmd_handler(void) {
  // Roaming's statistics held while the host slept.
  for (uint32_t v = 0; v < WLAN_MAX_VDEVS; ++v) offldmgr_roam_send_pending_stats(v);
  xbk_results* r = xbk_results_get();
  if (r->cache_pending_wake) {
    r->cache_pending_wake = 0;
    xbk_send_cache_full_event();
  }
  xhl_host_wake_replay();
}


// ---- the offload manager ----


