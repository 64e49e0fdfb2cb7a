// Quiet periods of an access-point vdev: one period at a time, scheduled by
// another module, announced in the beacons (the Quiet element the beacon
// offload inserts) and then kept: the MAC's quiet mode on and the vdev
// paused (module 17) for its duration. Everything runs on "WLAN RT".
#pragma once

#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/device/obj/wlan_vdev_pause.h"
#include "wlan/offload/offload_api.h"

struct wlan_vdev;

enum : uint8_t {
  WLAN_QUIET_AP_IDLE = 1,
  WLAN_QUIET_AP_ANNOUNCED = 2,
  WLAN_QUIET_AP_QUIET = 3,
};
enum : uint8_t {
  WLAN_QUIET_AP_F_ACTIVE = 1u << 0,
  WLAN_QUIET_AP_F_PAUSED = 1u << 1,
};
// What the requester's callback is told.
enum : uint32_t {
  WLAN_QUIET_AP_CANCELLED = 1,
  WLAN_QUIET_AP_STARTED = 2,
  WLAN_QUIET_AP_ENDED = 3,
};
enum : uint32_t {
  WLAN_QUIET_AP_PAUSE_MODULE = 17,
  WLAN_QUIET_AP_MAX_DURATION_US = 30000000,
  WLAN_QUIET_AP_MAX_COUNT = 100,
  WLAN_QUIET_AP_GUARD_US = 10000,
  WLAN_QUIET_AP_UT_REQUESTER = 2,
  WLAN_QUIET_IE_LEN = 8,   // element id 40, length 6
};
// The tbd client that asks each vdev for the time to its next quiet period.
constexpr uint32_t WLAN_QUIET_TBD_CLIENT = 5;

struct wlan_quiet_ie_ap_ctx {
  uint32_t requester;
  uint8_t state;
  uint8_t flags;
  uint32_t duration;  // us
  uint32_t start;     // us, cmnos_get_time_us
  wlan_quiet_ie_ap_notify cb;
  cmnos_timer timer;
  wlan_vdev* vdev;
};

// The device's vdev pause, registered by the device at start-up.
struct wlan_quiet_ie_ap_dev_ops {
  uint32_t (*pause)(wlan_vdev* vdev, uint32_t timeout_ms, uint32_t module, wlan_vdev_pause_cb cb, void* arg) = nullptr;
  uint32_t (*unpause)(wlan_vdev* vdev, uint32_t module, wlan_vdev_pause_cb cb, void* arg) = nullptr;
};
void wlan_quiet_ie_ap_dev_register(const wlan_quiet_ie_ap_dev_ops* ops);

// The vdev's context (access points only), else null.
wlan_quiet_ie_ap_ctx* wlan_quiet_ie_ap_ctx_of(const wlan_vdev* vdev);
// Microseconds until the quiet start while a period is scheduled, else 0.
uint32_t wlan_quiet_ie_ap_time_to_quiet(wlan_vdev* vdev);
// The Quiet element of the vdev's next beacon into `out` (room `cap`): its
// length, 0 when no period is announced or it starts before the next TBTT.
uint32_t wlan_quiet_ie_ap_beacon_element(wlan_vdev* vdev, uint8_t* out, uint32_t cap);
// The vdev goes down (or is deleted): the period ends, the requester is
// told it was cancelled, the pause and the MAC's quiet mode are released.
void wlan_quiet_ie_ap_vdev_down(wlan_vdev* vdev);
// Unit test (offload sub-command 3): args[0] 4, args[1] the vdev id,
// args[2] the duration in us, args[3] the count.
void wlan_quiet_ie_ap_unit_test(const uint32_t* args, uint32_t n);
// Codes the unit-test requester was told, by code (1 to 3).
extern uint32_t g_wlan_quiet_ap_ut_codes[4];
