// Time for the fuzz targets of the scan module, which run without the WLAN
// threads: the due timers fired and each MAC's off-channel scheduler run on
// the fuzzer's thread, and the probe requests of the scans given back.
#pragma once
#include <cstdint>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocs.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

namespace fuzz_scan_time {

// The off-channel scheduler of each MAC runs its queued pass now: without
// the WLAN threads its run message would wait for good.
inline void run_ocs() {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  for (uint32_t m = 0; m < RESMGR_NUM_MACS; ++m) {
    resmgr_ocs_ctxt* o = rm && rm->ocm ? static_cast<resmgr_ocs_ctxt*>(rm->ocm->ocs[m]) : nullptr;
    if (!o) continue;
    for (int k = 0; k < 4; ++k) {
      if (o->flags & RESMGR_OCS_F_RUN_QUEUED) cmnos_timer_disarm(&o->run_timer);
      o->flags &= (uint16_t)~RESMGR_OCS_F_RUN_QUEUED;
      resmgr_ocs_schedule(o);
      if (!(o->flags & RESMGR_OCS_F_RUN_QUEUED)) break;
    }
  }
}

// Without the WLAN threads the timers are on the process-wide timebase,
// whose expiries nobody runs: every timer that is due fires here.
inline void fire_due() {
  for (int guard = 0; guard < 256; ++guard) {
    cmnos_timer* t = cmnos_timer_global_timebase()->head;
    if (!t || (int64_t)(t->expiry - sim::clock_ticks()) > 0) return;
    cmnos_timer_disarm(t);
    t->callback(t, t->arg);
  }
}

inline void pass_time(uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) {
    sim::clock_advance_us(1000);
    fire_due();
    run_ocs();
    fire_due();
  }
}

// The scan's probe requests end here: built from the buffer pool and given
// back (the lower MAC's transmit path needs the WLAN threads).
inline wlan_resmgr_mgmt_ops g_mgmt_ops;
inline int probe_sent(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, void*, wal_pdev*) {
  wlan_buf_recycle_buffers(b);
  return 0;
}

// Probe requests go to probe_sent instead of the lower MAC.
inline void take_probes() {
  if (g_wlan_resmgr_mgmt_ops) g_mgmt_ops = *g_wlan_resmgr_mgmt_ops;
  g_mgmt_ops.local_send_by_pmac = probe_sent;
  wlan_resmgr_mgmt_register(&g_mgmt_ops);
}

}  // namespace fuzz_scan_time
