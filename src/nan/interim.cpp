// Interim definitions of NAN, until it lands.
#include "nan/nan_api.h"
#include "nan/interim.h"

#include "os/wlan_data.h"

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

// Stands in for the NAN set-up: no NAN state yet.
void NAN_Init(wlan_dev*) {}
