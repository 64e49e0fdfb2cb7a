// Interim definitions of the device layer's later parts and of the modules
// the vdevs reach, until they land.
#include "resmgr/resmgr_api.h"
#include "resmgr/scan/scan_api.h"
#include "rtt/rtt_api.h"
#include "wlan/device/interim.h"

#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_swba.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_dev_stats.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_voltage_corner.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/roam/roam_api.h"

WLAN_BSS interim_rtt_oem_knobs interim_rtt_oem;

namespace {
constexpr uint32_t WLS_ROUTE = 0x01000000;
constexpr uint32_t DATA_ECHO_CLASS0_BYTES = 4096;
// Class-0 room for a long echo: 12 bytes in front of the payload.
alignas(4) WLAN_BSS uint8_t interim_echo_buf[12 + 4 + DATA_ECHO_CLASS0_BYTES];
alignas(4) WLAN_BSS uint8_t interim_data_buf[4 + DATA_ECHO_CLASS0_BYTES];

constexpr uint32_t interim_rtt_desc[] = {
    WMITLV_ROW(0x27003, WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};

void interim_echo_release(void*) {}

// A pooled event, or the caller's own buffer (class 0) beyond 372 bytes,
// routed to the WLAN-service server.
void send_routed(uint32_t id, const uint8_t* payload, uint32_t len) {
  if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    if (len > DATA_ECHO_CLASS0_BYTES + 4) return;
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
    if (!ev) return;
    memcpy(interim_echo_buf + 12, payload, len);
    wmi_event_set_class0(ev, interim_echo_buf + 12, interim_echo_release, nullptr);
    wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) return;
  memcpy(wmi_event_payload(ev), payload, len);
  wmi_event_send_or_free(ev, id | WLS_ROUTE, len);
}

// Stands in for ranging's data block: records it and, when asked, echoes it.
void interim_data_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, 0);
  if (!e || !e->ptr) return;
  interim_rtt_oem.data_cmds++;
  interim_rtt_oem.data_len = e->count;
  if (!interim_rtt_oem.echo_data || e->count > DATA_ECHO_CLASS0_BYTES) return;
  memset(interim_data_buf, 0, 4);
  memcpy(interim_data_buf + 4, e->ptr, e->count);
  send_routed(0x27004, interim_data_buf, 4 + e->count);
}

const wmi_dispatch_entry interim_rtt_rows[] = {{interim_data_cmd, 0x27003, 0}};
}  // namespace

// Stands in for ranging's command table (the ranging library sits below the
// WMI service until the ranging host interface lands above it).
WLAN_DATA wmi_dispatch_table wlan_rtt_dispatch_table =
    wmi_dispatch_table_of(interim_rtt_rows, WMI_DISPATCH_THREAD_RX, interim_rtt_desc);

// ---- vdevs, peers and the device-wide settings the commands reach ----

WLAN_BSS interim_wlan_fwd_state interim_wlan_fwd;

// Stands in for the diagnostic buffer mode: the state is kept.
void wlan_diag_buf_mode_hold(uint32_t h) { interim_wlan_fwd.diag_held = h; }
WLAN_BSS interim_wlan_vdev_call interim_wlan_vdev_last_call;

namespace {
void record(uint32_t what, const wlan_vdev* v, uint32_t a, uint32_t b) {
  interim_wlan_vdev_call& c = interim_wlan_vdev_last_call;
  c.what = what;
  c.vdev = v ? v->id : 0xff;
  c.a = a;
  c.b = b;
  ++c.count;
}
}  // namespace

// Stand in for what the vdev parameters reach in the beacon, rate-control,
// power-save, roaming, offload and statistics modules: each records its
// call.
void wlan_rc_set_class_value(wlan_vdev* v, uint32_t c, uint32_t x) { record(INTERIM_CALL_RC_CLASS, v, c, x); }
void wlan_dev_feature_table_set(wlan_dev*, uint32_t e, uint32_t s) { record(INTERIM_CALL_FEATURE_TABLE, nullptr, e, s); }
void wlan_peer_set_param_all(wlan_vdev* v, uint32_t p, uint32_t x) { record(INTERIM_CALL_PEER_PARAM, v, p, x); }

// ---- the access point's idle hook ----

WLAN_BSS interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;
// Stands in for the access point's idle hook: counted.
void wlan_vdev_ap_idle_hook(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ap_idle[v->id & 15]; }
