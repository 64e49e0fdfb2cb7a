// Interim definitions of NAN, until it lands.
#include "nan/interim.h"

#include <stdint.h>

#include "nan/nan_api.h"
#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

WLAN_BSS interim_nan_vdev_calls interim_nan_vdev;
// Stands in for NAN's enable state: as the knob says (off).
uint32_t wlan_nan_is_enabled(void) { return interim_nan_vdev.enabled; }
// Stands in for NAN's disable for concurrency: recorded.
void wlan_nan_disable_for_concurrency(uint32_t reason) {
  ++interim_nan_vdev.disables;
  interim_nan_vdev.last_disable_reason = reason;
}
// Stands in for NAN's part of a NAN vdev's delete: counted.
void wlan_nan_vdev_delete_hook(wlan_vdev*) { ++interim_nan_vdev.delete_hooks; }

// Stands in for NAN's stop: recorded.
void NANCTRL_NANDisable(uint32_t a, uint32_t b) {
  ++interim_nan_vdev.nan_disables;
  interim_nan_vdev.nan_disable_args[0] = a;
  interim_nan_vdev.nan_disable_args[1] = b;
}

// NAN's record for the resource manager: its enable state, its disable and its stop.
constexpr wlan_resmgr_nan_ops kResmgrNanOps = {.is_enabled = wlan_nan_is_enabled,
                                               .disable_for_concurrency = wlan_nan_disable_for_concurrency,
                                               .nan_disable = NANCTRL_NANDisable};
// Stands in for the NAN set-up: no NAN state yet; the record is registered.
void NAN_Init(wlan_dev*) { wlan_resmgr_nan_register(&kResmgrNanOps); }

// ---- the NAN data path's peer notice ----

WLAN_BSS interim_nan_notice_state interim_nan_notice;

// Stands in for the NDP peer notice: counted, the last one kept.
void wlan_nan_ndp_peer_notice(uint32_t reason, uint16_t peer_id) {
  ++interim_nan_notice.count;
  interim_nan_notice.last_reason = reason;
  interim_nan_notice.last_peer = peer_id;
}

// ---- NAN's unaligned wake windows ----

WLAN_BSS uint32_t interim_nan_ulw_stops;

// Stands in for the periodic unaligned wake windows: stops counted.
void wlan_nan20_start_stop_periodic_ulw(wlan_vdev*, uint32_t start, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) {
  if (!start) ++interim_nan_ulw_stops;
}
