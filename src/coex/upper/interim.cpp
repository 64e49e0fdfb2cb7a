// Interim definitions of the upper coexistence layer, until it lands.
#include "coex/upper/coex_api.h"

#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// Stands in for the coexistence set-up: no coexistence state yet.
void wlan_coex_init(wlan_dev*) {}
// Stands in for coexistence's view of the sleeping host: nothing follows it yet.
void wlan_coex_wow_state_notify(uint32_t) {}

namespace {
// Stands in for the coexistence command handlers: every command of group
// 0x29 is refused with a log (no coexistence state to configure or report).
void wlan_coex_wmi_cmd_handler(void*, uint32_t cmd_id, void*, uint32_t len) {
  WLAN_MSG(MSG_LEGACY_ERROR, "coex: WMI cmd %#x (len %u) refused, no coexistence state", cmd_id, len);
}
// The structures of these commands come with the coexistence layer; until
// then their rows describe no TLV, and the refusing handler reads none.
constexpr uint32_t wlan_coex_wmi_desc[] = {
    WMITLV_ROW(WMI_COEX_NOP_CMDID),          WMITLV_ROW(WMI_COEX_REPORT_AVOID_FREQ_CMDID),
    WMITLV_ROW(WMI_COEX_CONFIG_CMDID),       WMITLV_ROW(WMI_COEX_AVOID_FREQ_ENABLE_CMDID),
    WMITLV_ROW(WMI_COEX_SAR_LIMITS_CMDID),   WMITLV_ROW(WMI_COEX_GET_SAR_LIMITS_CMDID),
};
constexpr wmi_dispatch_entry wlan_coex_wmi_rows[] = {
    {wlan_coex_wmi_cmd_handler, WMI_COEX_NOP_CMDID, 0},
    {wlan_coex_wmi_cmd_handler, WMI_COEX_REPORT_AVOID_FREQ_CMDID, 0},
    {wlan_coex_wmi_cmd_handler, WMI_COEX_CONFIG_CMDID, 0},
    {wlan_coex_wmi_cmd_handler, WMI_COEX_AVOID_FREQ_ENABLE_CMDID, 0},
    {wlan_coex_wmi_cmd_handler, WMI_COEX_SAR_LIMITS_CMDID, 0},
    {wlan_coex_wmi_cmd_handler, WMI_COEX_GET_SAR_LIMITS_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_coex_wmi_dispatch_table =
    wmi_dispatch_table_of(wlan_coex_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_coex_wmi_desc);
