// The lower MAC's services to the PHY layer, installed by its transmit
// attach: the PHY-generated frame request and the memory-DPD busy flag.
#include "halphy/halphy_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS halphy_tx_frame_request_fn halphy_tx_frame_request_hook;

namespace {
WLAN_BSS const halphy_mem_dpd_svc* g_mem_dpd_svc;
}  // namespace

void halphy_mem_dpd_register(const halphy_mem_dpd_svc* svc) { __atomic_store_n(&g_mem_dpd_svc, svc, __ATOMIC_RELEASE); }
uint32_t halphy_mem_dpd_busy(void) {
  const halphy_mem_dpd_svc* s = __atomic_load_n(&g_mem_dpd_svc, __ATOMIC_ACQUIRE);
  return s && s->busy ? s->busy() : 0;
}
void halphy_mem_dpd_schedule(void) {
  const halphy_mem_dpd_svc* s = __atomic_load_n(&g_mem_dpd_svc, __ATOMIC_ACQUIRE);
  if (!s || !s->schedule) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mem dpd schedule: no memory-DPD thread registered, request refused");
    return;
  }
  s->schedule();
}
