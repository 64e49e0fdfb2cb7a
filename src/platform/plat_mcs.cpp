// MCS client: registers the firmware's capability value with the modem's
// MCS service while the firmware runs in driver modes 1 and 5, and
// deregisters it when the stack stops.
#include "os/wlan_data.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "platform/plat_log.h"
#include "platform/plat_modem.h"

WLAN_BSS plat_mcs_client plat_mcs;

namespace {

constexpr uint8_t MCS_CAP_BIT = 0x2;
constexpr uint64_t MCS_FLAG_BITS = 0x0C;
constexpr uint64_t MCS_FALLBACK_CAP = 1;
constexpr uint64_t MCS_FALLBACK_NO_CAP = 3;
constexpr uint64_t MCS_GRANT_NO_FLAG = 0x0D;
constexpr uint64_t MCS_GRANT_FLAG = 1;

void mcs_ind_cb(xri_client_type, unsigned int msg_id, void*, unsigned int, void*) {
  PLAT_LOG("XRI platform: MCS indication 0x%x", msg_id);
}
void mcs_error_cb(xri_client_type, xri_client_error_type error, void*) {
  PLAT_ERR("XRI platform: MCS service error %d", (int)error);
}
void mcs_notify_cb(xri_client_type, xri_idl_service_object_type, int, void*) {
  PLAT_LOG("XRI platform: MCS service up, starting the client");
  mcs_start_client();
}

void mcs_register(void) {
  halphy_board_info info;
  halphy_board_info_get(&info);
  uint8_t cap = info.cap_byte, flag = info.flag_byte;
  PLAT_LOG("XRI platform: MCS board capability 0x%x flag 0x%x", cap, flag);
  uint64_t value = (cap & MCS_CAP_BIT) | (flag ? MCS_FLAG_BITS : 0);
  if (!value) {
    PLAT_LOG("XRI platform: MCS value 0, nothing to register");
    return;
  }
  mcs_value_req_msg req = {value};
  mcs_register_resp_msg resp = {};
  xri_client_error_type rc = xri_client_send_msg_sync(plat_mcs.client, MCS_REGISTER_REQ, &req, sizeof(req), &resp,
                                                      sizeof(resp), PLAT_MODEM_TIMEOUT_MS);
  if (rc != XRI_NO_ERR || resp.resp.result != 0 || !resp.granted_valid) {
    PLAT_ERR("XRI platform: MCS registration of 0x%x failed (%d, result %u)", (uint32_t)value, (int)rc,
             resp.resp.result);
    g_plat_ctxt.mcs_reg_value |= ((cap & MCS_CAP_BIT) ? MCS_FALLBACK_CAP : MCS_FALLBACK_NO_CAP) +
                                 (flag == 0 ? MCS_FLAG_BITS : 0);
    return;
  }
  g_plat_ctxt.mcs_reg_value = resp.granted;
  if (cap & MCS_CAP_BIT) g_plat_ctxt.mcs_reg_value |= flag == 0 ? MCS_GRANT_NO_FLAG : MCS_GRANT_FLAG;
  PLAT_LOG("XRI platform: MCS value 0x%x registered", (uint32_t)g_plat_ctxt.mcs_reg_value);
}

}  // namespace

void mcs_start_client(void) {
  if (plat_mcs.client) return;
  xri_idl_service_object_type obj = mcs_get_service_object();
  xri_service_info info[1];
  unsigned int n = 1, total = 0;
  xri_client_error_type rc = xri_client_get_service_list(obj, info, &n, &total);
  if (rc == XRI_NO_ERR && n == 0) rc = XRI_NOT_FOUND;
  if (rc == XRI_NO_ERR) rc = xri_client_init(&info[0], obj, mcs_ind_cb, nullptr, nullptr, &plat_mcs.client);
  if (rc != XRI_NO_ERR) {
    PLAT_ERR("XRI platform: MCS client not started (%d)", (int)rc);
    if (plat_mcs.client) xri_client_release(plat_mcs.client);
    plat_mcs.client = nullptr;
    if (!plat_mcs.notifier && xri_client_notifier_init(obj, nullptr, &plat_mcs.notifier) == XRI_NO_ERR)
      xri_client_register_notify_cb(plat_mcs.notifier, mcs_notify_cb, nullptr);
    return;
  }
  xri_client_register_error_cb(plat_mcs.client, mcs_error_cb, nullptr);
  mcs_register();
}

void mcs_deregister(uint64_t value) {
  if (!value) {
    PLAT_LOG("XRI platform: MCS value 0, nothing to deregister");
    return;
  }
  if (!plat_mcs.client) {
    PLAT_ERR("XRI platform: MCS deregistration without a client");
    return;
  }
  mcs_value_req_msg req = {value};
  modem_generic_resp_msg resp = {};
  xri_client_error_type rc = xri_client_send_msg_sync(plat_mcs.client, MCS_DEREGISTER_REQ, &req, sizeof(req), &resp,
                                                      sizeof(resp), PLAT_MODEM_TIMEOUT_MS);
  if (rc != XRI_NO_ERR || resp.resp.result != 0)
    PLAT_ERR("XRI platform: MCS deregistration failed (%d, result %u)", (int)rc, resp.resp.result);
}

void mcs_release_client(void) {
  mcs_deregister(g_plat_ctxt.mcs_reg_value);
  g_plat_ctxt.mcs_reg_value = 0;
  if (plat_mcs.client) xri_client_release(plat_mcs.client);
  if (plat_mcs.notifier) xri_client_release(plat_mcs.notifier);
  plat_mcs.client = nullptr;
  plat_mcs.notifier = nullptr;
}
