// Periodic AP-beacon forwarding of a station vdev (part of the beacon
// offload): the radio may sleep between every N-th beacon of the access
// point; 25 ms before that TBTT it is held awake, the beacon is caught by
// management client 32, handed to the host (waking a sleeping host when
// asked) and the next wake is armed. Everything runs on "WLAN RT".
#pragma once

#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_vdev;

enum : uint32_t {
  WLAN_BCN_FWD_IDLE = 0,
  WLAN_BCN_FWD_ARMED = 1,
  WLAN_BCN_FWD_WAITING = 2,
};
enum : uint32_t {
  WLAN_BCN_FWD_PM_REQ_ID = 18,
  WLAN_BCN_FWD_CLIENT = 32,
  WLAN_BCN_FWD_FRAME_MASK = 0x200,
  WLAN_BCN_FWD_LEAD_MS = 25,
  WLAN_BCN_FWD_WAKE_REASON = 56,
};

struct wlan_bcn_fwd {
  wlan_vdev* vdev;  // none while detached
  cmnos_timer timer;
  uint32_t state;
  uint32_t period;  // N beacon intervals; 0 off
  uint32_t attached;
  void* requester;  // arbiter requester 18 of the vdev's MAC
  uint32_t wake;    // wake a sleeping host for the beacon
  uint32_t client_held;  // this record holds a reference of client 32
};

// The vdev's record (station vdevs only), else null.
wlan_bcn_fwd* wlan_bcn_fwd_of(const wlan_vdev* vdev);
// Vdev parameter 146: bits 0-30 N, bit 31 set: do not wake the host.
void wlan_bcn_fwd_set_param(wlan_vdev* vdev, uint32_t value);
void wlan_bcn_fwd_attach(uint32_t period, uint32_t wake, wlan_vdev* vdev);
void wlan_bcn_fwd_update(uint32_t period, uint32_t wake, wlan_vdev* vdev);
void wlan_bcn_fwd_detach(wlan_bcn_fwd* rec);
// The vdev is deleted: its record is detached when attached.
void wlan_bcn_fwd_vdev_delete(wlan_vdev* vdev);
// Unit test (offload sub-command 13): args[1] applied as parameter 146.
void wlan_bcn_fwd_unit_test(wlan_vdev* vdev, const uint32_t* args, uint32_t n);
