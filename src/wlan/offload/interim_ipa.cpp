// Interim IP-accelerator offload configuration (WMI 0x2e001), until the
// offload configuration of the upper MAC lands: the enable and disable
// command of a vdev, the AP vdev id and the station's transmitted bytes the
// data path asks for, and the receive packet-filter callback it installs
// with the data path.
#include "wlan/offload/offload_api.h"

#include "hostif/htt/ipa/wdi_ipa.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS interim_ipa_offload_state interim_ipa_offload;

namespace {
constexpr uint32_t IPA_OFLD_TYPE_AP = 0;
constexpr uint32_t IPA_OFLD_NO_VDEV = 255;
constexpr uint32_t IPA_OFLD_VDEVS = 16;

// Stands in for the offload's packet filters: counts each add and removal.
void wlan_ipa_offload_set_filters(uint32_t add, uint32_t len) {
  if (add)
    ++interim_ipa_offload.filter_adds;
  else
    ++interim_ipa_offload.filter_removes;
  interim_ipa_offload.last_filter_len = len;
}

uint32_t wlan_ipa_offload_get_vdev_id_ap(void) {
  return interim_ipa_offload.ap_vdev_set ? interim_ipa_offload.ap_vdev : IPA_OFLD_NO_VDEV;
}
uint64_t wlan_ipa_offload_get_sta_tx(void) { return interim_ipa_offload.sta_tx_bytes; }

// Stands in for ipa_ofld_en_dis_wmi_cmd_handler: offload type 0 (AP) on a
// vdev makes it the AP offload vdev and installs the packet-filter callback;
// a disable of that vdev clears both.
void ipa_ofld_en_dis_wmi_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t type = wmitlv_word(e, 1), vdev = wmitlv_word(e, 2), enable = wmitlv_word(e, 3);
  ++interim_ipa_offload.cmds;
  if (vdev >= IPA_OFLD_VDEVS) {
    WLAN_ERR("ipa offload: vdev %u refused", vdev);
    return;
  }
  if (enable == 1) {
    interim_ipa_offload.enabled_vdevs |= 1u << vdev;
    if (type == IPA_OFLD_TYPE_AP) {
      interim_ipa_offload.ap_vdev = vdev;
      interim_ipa_offload.ap_vdev_set = 1;
      wdi_ipa_rx_register_set_pkt_filter_callback(wlan_ipa_offload_set_filters);
    }
  } else {
    interim_ipa_offload.enabled_vdevs &= ~(1u << vdev);
    if (interim_ipa_offload.ap_vdev_set && interim_ipa_offload.ap_vdev == vdev) {
      interim_ipa_offload.ap_vdev_set = 0;
      wdi_ipa_rx_register_set_pkt_filter_callback(nullptr);
    }
  }
}

constexpr uint32_t ipa_ofld_desc[] = {WMITLV_ROW(0x2e001, WMITLV_STRUC(INTERIM_IPA_OFLD_TLV_TAG, 16))};
const wmi_dispatch_entry ipa_ofld_rows[] = {{ipa_ofld_en_dis_wmi_cmd_handler, 0x2e001, 0}};
WLAN_DATA wmi_dispatch_table ipa_ofld_table = wmi_dispatch_table_of(ipa_ofld_rows, WMI_DISPATCH_THREAD_RX, ipa_ofld_desc);
constexpr wdi_ipa_offload_ops ipa_ofld_ops = {wlan_ipa_offload_get_vdev_id_ap, wlan_ipa_offload_get_sta_tx};
}  // namespace

void wlan_ipa_offload_register(void) {
  _WMI_RegisterDispatchTable(&ipa_ofld_table);
  wdi_ipa_offload_register(&ipa_ofld_ops);
}
