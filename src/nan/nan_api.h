// Neighbour awareness networking: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// The NAN module's device set-up (its global blocks; in driver mode 1 only the first).
void NAN_Init(wlan_dev* dev);

#include <stdint.h>
// Tells the NAN data path that a peer went inactive (reason 1 no answer to
// keepalives, 3 idle past the limit): event 9500 to the peer's NDP machine.
void wlan_nan_ndp_peer_notice(uint32_t reason, uint16_t peer_id);
struct wlan_vdev;
// Non-zero when NAN is enabled.
uint32_t wlan_nan_is_enabled(void);
// Disables NAN for a concurrency reason (8: a vdev delete).
void wlan_nan_disable_for_concurrency(uint32_t reason);
// NAN's part of a NAN vdev's delete.
void wlan_nan_vdev_delete_hook(wlan_vdev* vdev);
// Starts (start 1) or stops (0) the periodic unaligned wake windows of
// window `window_id` (its two words, period and duration in microseconds).
void wlan_nan20_start_stop_periodic_ulw(wlan_vdev* vdev, uint32_t start, uint32_t w1, uint32_t w2, uint32_t period_us,
                                        uint32_t duration_us, uint32_t window_id, uint32_t flag);
