// Interim definitions of the parts of the platform that are not built yet.
#include "platform/interim.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "platform/plat_soc.h"
#include "tovu.h"
#include "wlan/device/wlan_wls.h"

WLAN_PERSIST interim_platform_counts interim_platform_calls;

namespace {
// The WLAN-service context as far as the thread start fills it.
struct interim_wls_ctxt {
  int (*cmd_input)(uint8_t* data, uint32_t len);
  void (*send_complete)(wmi_event_buf* ev);
  uint8_t flags[3];
  uint32_t state;
  uint8_t threads_started;
};
constexpr uint32_t WLS_STATE_STARTING = 2;
WLAN_BSS interim_wls_ctxt* interim_wls_ctx;
}  // namespace

// Stands in for the WLAN-service server stop: the service threads have
// ended on their own (their entries return at once); they are joined.
void wls_server_stop(void) {
  ++interim_platform_calls.wls_stop;
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) {
    if (!g_wlan_wls_threads.made[i]) continue;
    tovu_thread_join(g_wlan_wls_threads.tid[i], nullptr);
    g_wlan_wls_threads.made[i] = 0;
  }
}

// Stands in for the WLAN-service context: made once from arena 3 with the
// WMI service's operations, readied for a start.
void* wls_service_ctx_setup(void) {
  if (!interim_wls_ctx) {
    interim_wls_ctx = (interim_wls_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                             sizeof(interim_wls_ctxt));
    if (!interim_wls_ctx) return nullptr;
    interim_wls_ctx->cmd_input = _WMI_wls_cmd_input;
    interim_wls_ctx->send_complete = _WMI_wls_send_complete;
  }
  memset(interim_wls_ctx->flags, 0, sizeof interim_wls_ctx->flags);
  interim_wls_ctx->state = WLS_STATE_STARTING;
  return interim_wls_ctx;
}
void wls_service_threads_started(void* ctx) {
  static_cast<interim_wls_ctxt*>(ctx)->threads_started = 1;
  ++interim_platform_calls.wls_threads_started;
}
// Stand in for the three service threads: nothing to serve yet, each ends at once.
void wls_fw_thread(void*) {}
void wls_wlansvc_thread(void*) {}
void wls_locsvc_thread(void*) {}

const wlan_wls_ops plat_wls_ops = {
    platform_kvns_core_disabled,
    wls_service_ctx_setup,
    {wls_fw_thread, wls_wlansvc_thread, wls_locsvc_thread},
    wls_service_threads_started,
};
