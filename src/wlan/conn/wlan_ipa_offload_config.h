// The IP-accelerator offload configuration: WMI 0x2e001 hands a vdev's data
// path to the host's IP accelerator or takes it back; the vdev gets three
// packet filters and WAL vdev parameter 43, and the access-point offload
// lets the accelerator's receive path add or clear those filters itself.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WLAN_IPA_OFLD_TYPE_AP = 0,
  WLAN_IPA_OFLD_NO_VDEV = 255,
  WLAN_IPA_OFLD_MAX_VDEV = 127,
  WLAN_IPA_OFLD_VDEV_PARAM = 43,
  WLAN_IPA_OFLD_FILTER_FIELD = 11,
  WLAN_IPA_OFLD_FILTER_OP = 2,
};

void ipa_ofld_en_dis_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The receive path's callback: adds (non-zero) or clears (0) the three
// filters of the access-point offload vdev.
void wlan_ipa_offload_set_filters(uint32_t add, uint32_t len);
uint32_t wlan_ipa_offload_get_vdev_id_ap(void);
// The station offload vdev's transmitted bytes (0 without one).
uint64_t wlan_ipa_offload_get_sta_tx(void);
[[noreturn]] void wlan_ipa_offload_config_assert(const char* func, uint32_t line);
