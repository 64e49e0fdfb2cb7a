// WMI up to a host whose events complete at once (each event is sent and its
// buffer returned at once): for unit tests and fuzz targets that run the
// firmware's WMI without the host-side model's copy engines.
#pragma once
#include <cstdint>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"

namespace wmi_at_once {

// Connects the service; false when it did not register with HTC.
inline bool Up() {
  static htc_service* svc;
  svc = nullptr;
  g_htc_ops.register_service = [](htc_handle_t, htc_service* s) { svc = s; };
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) -> int {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  _WMI_Init(nullptr);
  if (!svc) return false;
  svc->connect(svc, 1, nullptr, 0, nullptr, nullptr);
  return true;
}

}  // namespace wmi_at_once
