// The IP-accelerator offload configuration (WMI 0x2e001).
#include "wlan/conn/wlan_ipa_offload_config.h"

#include <string.h>

#include "hostif/htt/ipa/wdi_ipa.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

// The three filters of an offloaded vdev, in their order: unicast (list 0),
// multicast (list 1), broadcast (list 2).
constexpr uint32_t kFilterValues[3] = {3, 39, 9};

wlan_ipa_ofld* rec() { return g_wlan_dev ? &g_wlan_dev->ipa_ofld : nullptr; }
bool is_enabled(const wlan_ipa_ofld* r, uint32_t vdev) { return r->enabled[vdev >> 3] >> (vdev & 7) & 1; }

void add_filters(uint32_t vdev) {
  for (uint32_t i = 0; i < 3; ++i)
    if (wlan_conn_add_vdev_packet_filter(vdev, kFilterValues[i], WLAN_IPA_OFLD_FILTER_FIELD, i,
                                         WLAN_IPA_OFLD_FILTER_OP) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "ipa offload: vdev %u filter %u not added", vdev, kFilterValues[i]);
}
void clear_filters(uint32_t vdev) {
  for (uint32_t i = 0; i < 3; ++i) wlan_conn_clear_vdev_packet_filter(vdev, kFilterValues[i], i);
}
void set_vdev_param(uint32_t vdev, uint32_t value) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d && vdev < WLAN_MAX_VDEVS ? d->vdevs[vdev] : nullptr;
  if (v && v->wal)
    wal_vdev_set_param(v->wal, WLAN_IPA_OFLD_VDEV_PARAM, value);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "ipa offload: vdev %u has no lower-MAC vdev, parameter 43 not set", vdev);
}

constexpr uint32_t ipa_ofld_desc[] = {
    WMITLV_ROW(WMI_IPA_OFFLOAD_ENABLE_DISABLE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_IPA_OFFLOAD_ENABLE_DISABLE_CMD, WMI_IPA_OFFLOAD_CMD_SIZE))};
const wmi_dispatch_entry ipa_ofld_rows[] = {{ipa_ofld_en_dis_wmi_cmd_handler, WMI_IPA_OFFLOAD_ENABLE_DISABLE_CMDID, 0}};
constexpr wdi_ipa_offload_ops ipa_ofld_ops = {wlan_ipa_offload_get_vdev_id_ap, wlan_ipa_offload_get_sta_tx};

}  // namespace

WLAN_DATA wmi_dispatch_table ipa_ofld_table = wmi_dispatch_table_of(ipa_ofld_rows, WMI_DISPATCH_THREAD_RX, ipa_ofld_desc);

void wlan_ipa_offload_register(void) {
  if (wlan_ipa_ofld* r = rec()) {
    memset(r, 0, sizeof *r);
    r->ap_vdev = r->other_vdev = WLAN_IPA_OFLD_NO_VDEV;
  }
  _WMI_RegisterDispatchTable(&ipa_ofld_table);
  wdi_ipa_offload_register(&ipa_ofld_ops);
}

void wlan_ipa_offload_config_assert(const char* func, uint32_t line) {
  cmnos_assert("wlan_ipa_offload_config", func, line);
}

void ipa_ofld_en_dis_wmi_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  wlan_ipa_ofld* r = rec();
  if (!e || !r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ipa offload: command without its structure or device, ignored");
    return;
  }
  const uint32_t type = wmitlv_word(e, WMI_IPA_OFFLOAD_W_TYPE);
  const uint32_t vdev = wmitlv_word(e, WMI_IPA_OFFLOAD_W_VDEV_ID);
  const bool enable = wmitlv_word(e, WMI_IPA_OFFLOAD_W_ENABLE) == 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "ipa offload: type %u vdev %u enable %u", type, vdev, enable ? 1u : 0u);
  if (vdev > WLAN_IPA_OFLD_MAX_VDEV) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ipa offload: vdev %u out of range, refused", vdev);
    return;
  }
  if (enable == is_enabled(r, vdev)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ipa offload: vdev %u already in state %u, refused", vdev, enable ? 1u : 0u);
    return;
  }
  const uint8_t bit = (uint8_t)(1u << (vdev & 7));
  if (enable) {
    r->enabled[vdev >> 3] |= bit;
    if (type == WLAN_IPA_OFLD_TYPE_AP) {
      r->ap_vdev = (uint8_t)vdev;
      wdi_ipa_rx_register_set_pkt_filter_callback(wlan_ipa_offload_set_filters);
    } else {
      r->other_vdev = (uint8_t)vdev;
    }
    add_filters(vdev);
    set_vdev_param(vdev, 1);
  } else {
    r->enabled[vdev >> 3] &= (uint8_t)~bit;
    if (type == WLAN_IPA_OFLD_TYPE_AP) {
      r->ap_vdev = WLAN_IPA_OFLD_NO_VDEV;
      wdi_ipa_rx_register_set_pkt_filter_callback(nullptr);
    } else {
      r->other_vdev = WLAN_IPA_OFLD_NO_VDEV;
    }
    clear_filters(vdev);
    set_vdev_param(vdev, 0);
  }
}

void wlan_ipa_offload_set_filters(uint32_t add, uint32_t len) {
  const uint32_t vdev = wlan_ipa_offload_get_vdev_id_ap();
  WLAN_MSG(MSG_LEGACY_MED, "ipa offload: receive path sets filters %u on vdev %u (%u)", add, vdev, len);
  if (vdev == WLAN_IPA_OFLD_NO_VDEV) return;
  if (add)
    add_filters(vdev);
  else
    clear_filters(vdev);
}

uint32_t wlan_ipa_offload_get_vdev_id_ap(void) {
  const wlan_ipa_ofld* r = rec();
  return r ? r->ap_vdev : (uint32_t)WLAN_IPA_OFLD_NO_VDEV;
}

uint64_t wlan_ipa_offload_get_sta_tx(void) {
  const wlan_ipa_ofld* r = rec();
  if (!r || r->other_vdev == WLAN_IPA_OFLD_NO_VDEV) return 0;
  // The vdev may have gone since the host enabled the offload: nothing sent.
  const wlan_vdev* v = r->other_vdev < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[r->other_vdev] : nullptr;
  if (!v) return 0;
  // Vdevs keep no per-access-category byte statistics block here.
  return 0;
}
