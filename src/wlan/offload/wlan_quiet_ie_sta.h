// Quiet periods of a station vdev: the vdev follows the periods its access
// point announces (or the host orders), paused in the lower MAC for each.
#pragma once

#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_vdev;

enum : uint8_t {
  WLAN_QUIET_STA_F_ACTIVE = 1u << 0,
  WLAN_QUIET_STA_F_PAUSED = 1u << 1,
  WLAN_QUIET_STA_F_BCN_QUIET = 1u << 2,
};
enum : uint8_t {
  WLAN_QUIET_STA_IDLE = 0,
  WLAN_QUIET_STA_WAIT = 1,
  WLAN_QUIET_STA_QUIET = 2,
  WLAN_QUIET_STA_RESYNC = 3,
};
// Lower-MAC pause module of a station's quiet periods.
constexpr uint32_t WLAN_QUIET_STA_PAUSE_MODULE = 82;

struct wlan_quiet_ie_sta_ctx {
  uint32_t duration;  // us
  uint32_t period;    // us; 0 = one period only
  cmnos_timer timer;
  uint64_t cycle_start;  // us, start of the last quiet period
  uint8_t flags;
  uint8_t state;
  uint32_t next_start;  // vdev TSF, low 32 bits
  wlan_vdev* vdev;
};

// The vdev's context (station vdevs only), else null.
wlan_quiet_ie_sta_ctx* wlan_quiet_ie_sta_ctx_of(const wlan_vdev* vdev);
// Microseconds until the next quiet period while a schedule is active
// (at least 1), else 0.
uint32_t wlan_quiet_ie_sta_time_to_quiet(wlan_vdev* vdev);
// Per-beacon hook: `quiet_ie` the beacon's Quiet element, or null.
void wlan_quiet_ie_sta_beacon_hook(wlan_vdev* vdev, const uint8_t* quiet_ie);
// Unit test (offload sub-command 4): args[0] 3, args[1] the duration and
// args[2] the period in us; the schedule starts 3 beacon intervals and
// 9216 us from the vdev's TSF.
void wlan_quiet_ie_sta_unit_test(wlan_vdev* vdev, const uint32_t* args, uint32_t n);
