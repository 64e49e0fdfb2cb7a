// Interim definitions of the host offloads, until they land.
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"

struct interim_offload_ctxt {
  wlan_dev* dev;
  uint32_t count;
};
WLAN_BSS interim_offload_ctxt interim_beacon_filter, interim_wow, interim_wow_data, interim_gtk, interim_rmc;

namespace {
// Message 67: acknowledge the park, then wait until resumed.
void offldmgr_park_hdlr(void*, uint32_t, uint64_t, void* park_ack, void* resume) {
  if (!park_ack || !resume) return;
  tovu_sem_post(static_cast<tovu_sem_t*>(park_ack));
  tovu_sem_wait(static_cast<tovu_sem_t*>(resume));
}
}  // namespace

// Stands in for the offload manager's start: only the park handler.
void _offldmgr_init(void*) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_OFFLDMGR_PARK, offldmgr_park_hdlr);
}

// Stands in for the HTT hook dispatcher: no offload hook keeps a message.
int _offldmgr_htt_hooks_dispatch(uint8_t*, uint32_t, uint32_t) { return 0; }

// Stand in for the module contexts: each holds the device (and its count).
void* beacon_filter_init(wlan_dev* dev) {
  interim_beacon_filter = {dev, 0};
  return &interim_beacon_filter;
}
void* _wow_pdev_init(wlan_dev* dev) {
  interim_wow = {dev, 0};
  return &interim_wow;
}
void* wow_data_pdev_init(wlan_dev* dev) {
  interim_wow_data = {dev, 0};
  return &interim_wow_data;
}
void* wlan_gtk_offload_init(wlan_dev* dev, uint32_t count) {
  interim_gtk = {dev, count};
  return &interim_gtk;
}
void* wlan_rmc_init(wlan_dev* dev) {
  interim_rmc = {dev, 0};
  return &interim_rmc;
}
// Stands in for the wake-on-WLAN notification list: accepted, never notified.
int wlan_wow_register_notif_handler(wlan_dev*, wlan_wow_notif_fn fn, void*) { return fn ? 0 : -1; }
// Stands in for the wake-on-WLAN management-frame check: frames may go to the host.
int wow_can_deliver_mgmt_tohost(void*, uint32_t) { return 1; }
// Stands in for P2P: no P2P state yet.
void p2p_init(wlan_dev*) {}
// Stands in for the packet-filter program offload: nothing to run.
void wlan_bpf_offload_msg_hdlr(void*, uint32_t, uint64_t, void*, void*) {}
// Stands in for TDLS work: nothing to do.
void wlan_tdls_msg_hdlr(void*, void*, uint16_t) {}

// Stands in for the ANQP offload's configuration command: refused with a
// log (no ANQP offload to start or configure).
void wlan_anqp_offload_wmi_handler(void*, uint32_t cmd_id, void*, uint32_t len) {
  WLAN_MSG(MSG_LEGACY_ERROR, "ANQP offload: WMI cmd %#x (len %u) refused, no offload", cmd_id, len);
}
namespace {
// 0x18003: one fixed structure (slot id, realm, roaming-consortium ids, PLMN).
constexpr uint32_t wlan_anqp_offload_wmi_desc[] = {
    WMITLV_ROW(WMI_ANQP_OFFLOAD_CONFIG_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ANQP_OFFLOAD_CONFIG_CMD, WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE)),
};
constexpr wmi_dispatch_entry wlan_anqp_offload_wmi_rows[] = {
    {wlan_anqp_offload_wmi_handler, WMI_ANQP_OFFLOAD_CONFIG_CMDID, 0}};
}  // namespace
WLAN_DATA wmi_dispatch_table wlan_anqp_offload_dispatch_table =
    wmi_dispatch_table_of(wlan_anqp_offload_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_anqp_offload_wmi_desc);

WLAN_BSS uint32_t interim_offldmgr_pkt_filters;
// Stands in for the offload manager's packet filters: counted, accepted.
int offldmgr_pkt_filter_add(uint32_t, uint32_t, uint32_t, uint32_t) {
  ++interim_offldmgr_pkt_filters;
  return 0;
}
