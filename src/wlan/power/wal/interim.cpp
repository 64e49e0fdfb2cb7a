// Interim definitions of the lower-MAC side of power management, until it lands.
#include "wlan/power/wal/interim.h"

#include "os/wlan_data.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/power/wal/wal_ps_buf.h"

WLAN_BSS interim_wal_pm_misc_state interim_wal_pm_misc;

namespace {
int32_t interim_wal_pm_slot(void* pdev) {
  for (int32_t i = 0; i < 2; ++i)
    if (interim_wal_pm_misc.pdevs[i] == pdev) return i;
  for (int32_t i = 0; i < 2; ++i)
    if (!interim_wal_pm_misc.pdevs[i]) {
      interim_wal_pm_misc.pdevs[i] = pdev;
      return i;
    }
  return 0;
}
}  // namespace

// ---- the buffered-peer power-save records ----

WLAN_BSS interim_ps_buf_state interim_ps_buf;

// Stands in for the peer's buffered-frame record: the test's one peer has it.
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* peer) {
  return peer && peer == interim_ps_buf.peer ? &interim_ps_buf.rec : nullptr;
}
// Stands in for the buffered-peer machine: counted; event 0 ends the holding.
void wal_ps_buf_peer_sm_dispatch(wal_ps_buf_peer* rec, uint32_t event) {
  ++interim_ps_buf.dispatches;
  interim_ps_buf.last_event = event;
  if (rec && event == 0) {
    rec->flags &= ~1u;
    rec->start_ms = 0;
  }
}

// Stand in for the station power save's CCK blocker and its configuration:
// the knobs, by the device's slot.
void wal_ps_sta_disable_cck_blocker(void* pdev, uint32_t value) { interim_wal_pm_misc.cck_lifted[interim_wal_pm_slot(pdev)] = value; }
uint64_t wal_ps_sta_get_cck_cfg(void* pdev) { return interim_wal_pm_misc.cck_cfg[interim_wal_pm_slot(pdev)]; }
