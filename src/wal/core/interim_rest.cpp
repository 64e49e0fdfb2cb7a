// Interim definitions of what the vdev attach, start and stop call in rate
// control and the receive path, until they land.
#include "os/wlan_data.h"
#include "wal/core/interim_rest.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_recv.h"

// Ring 2 starts with its packet-select bits and no components of its own
// (its list comes with the remote ring's set-up).
WLAN_DATA interim_wal_rest_state interim_wal_rest = {
    0, nullptr, {{0x0c, {WHAL_RX_COMP_END}}, {0x0c, {WHAL_RX_COMP_END}}}};

namespace {
uint32_t pmac(const wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace

// Stands in for rate control's vdev defaults: the call is counted.
void wal_rc_init_vdev_rc_params(wal_vdev* v) {
  ++interim_wal_rest.rc_vdev_inits;
  interim_wal_rest.rc_last_vdev = v;
}

// Stands in for the receive path's monitor mode: the monitor-mode word,
// ring 2 takes every component, receive-filter bit 0x10 (the rings' started
// check is the receive path's).
void wal_rx_setup_monitor_mode(wal_pdev* p) {
  static constexpr uint8_t kAll[] = {0, 1, 2, 3, 4, 5, 9, 8, 6, 7, WHAL_RX_COMP_END};
  if (!p || !p->mac_ctx) return;
  p->monitor_word = 1;
  whalSetRxRingComponents(p->mac_ctx, WAL_RX_MONITOR_RING, 0x3f, kAll);
  wal_rx_filter_set_bits(p, 0x10);
}

// Stands in for the receive path's ring records: ring 2's components.
const wal_rx_ring_comp* wal_rx_ring_get_components(wal_pdev* p, uint32_t ring) {
  return ring == WAL_RX_MONITOR_RING ? &interim_wal_rest.ring2[pmac(p)] : nullptr;
}
