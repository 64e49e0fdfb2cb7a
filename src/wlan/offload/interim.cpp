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

// ---- the offload manager ----


