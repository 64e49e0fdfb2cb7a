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


// ---- the offload manager ----


