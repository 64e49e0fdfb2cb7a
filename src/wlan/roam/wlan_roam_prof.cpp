// Roaming's profiling rings.
//
// Four rings of cycle-counter stamps follow a roam through its phases: two
// rings of marks (16 entries of kind 0, 64 of kind 1; the supplicant's
// dispatch and the roam phases set them), one record per roam event to the
// host (the handoff's progress as the host sees it), and the scan events of
// the roam requester except the channel changes. Each call clears the next
// record of its ring, stamps it while the device-wide profiling switch is
// on, and moves the ring on; the rings wrap and never stop. Nothing reads
// them in normal operation: they are for a debugger or a crash dump.
//
// All on "WLAN RT".
#include "wlan/roam/wlan_roam_prof.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"

WLAN_BSS wlan_roam_prof_state g_wlan_roam_prof;

namespace {
template <uint32_t N>
void stamp(wlan_roam_prof_rec (&rec)[N], uint32_t* idx, uint32_t arg) {
  const uint32_t i = *idx < N ? *idx : 0;
  rec[i] = {};
  if (__atomic_load_n(&g_wlan_roam_prof.enabled, __ATOMIC_RELAXED)) {
    rec[i].cycles = cmnos_timetick_raw();
    rec[i].arg = arg;
  }
  *idx = i + 1 < N ? i + 1 : 0;
}
}  // namespace

void wlan_roam_prof_enable(uint32_t on) { __atomic_store_n(&g_wlan_roam_prof.enabled, on ? 1u : 0u, __ATOMIC_RELAXED); }

void wlan_roam_prof_start_record(uint32_t kind) {
  wlan_roam_prof_state& p = g_wlan_roam_prof;
  switch (kind) {
    case WLAN_ROAM_PROF_KIND_START: stamp(p.start.rec, &p.start.idx, 0); break;
    case WLAN_ROAM_PROF_KIND_MARK: stamp(p.mark.rec, &p.mark.idx, 0); break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "roam: profiling mark of kind %u dropped", kind); break;
  }
}

void wlan_roam_prof_next_ho_record(void) { stamp(g_wlan_roam_prof.ho.rec, &g_wlan_roam_prof.ho.idx, 0); }

void wlan_roam_prof_scan_event(uint32_t type) {
  if (type == WLAN_SCAN_EVT_BSS_CHANNEL || type == WLAN_SCAN_EVT_FOREIGN_CHANNEL ||
      type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT)
    return;
  stamp(g_wlan_roam_prof.scan.rec, &g_wlan_roam_prof.scan.idx, type);
}
