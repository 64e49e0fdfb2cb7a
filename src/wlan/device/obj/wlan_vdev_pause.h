// Vdev pause and unpause (wlan_vdev_pause.cpp).
//
// Every module that needs a vdev's traffic stopped owns one bit of the
// vdev's `pause_bitmap` (its pause id, module_id_to_pause_id). The first
// pauser stops the vdev: an access point's beacon queue is held, and the
// lower MAC's vdev pause (module 8) or the station's power-save pause is
// requested; the last one to let go resumes it. Each requester is called
// back (callback(vdev, argument, status)) when its request has taken effect:
// at once, or from the lower-MAC or power-save completion, or from the
// pause timer. The file also keeps the requester bits and the
// traffic-adapted times of a station, a few vdev flag helpers and the vdev
// unit test (unit-test module 8). Everything runs in "WLAN RT".
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_pause_rsp;

enum : uint32_t {
  WLAN_VDEV_PAUSE_OK = 0,
  WLAN_VDEV_PAUSE_ASYNC = 24,          // the callback comes later
  WLAN_VDEV_PAUSE_MAX_MODULE = 114,    // module ids above assert
  WLAN_VDEV_PAUSE_WAL_MODULE = 8,      // the module of the lower-MAC vdev pause
  WLAN_VDEV_PAUSE_MODULE_BCN = 17,     // holds an access point's beacons until it lets go
  WLAN_VDEV_PAUSE_MODULE_6 = 6,
  WLAN_VDEV_PAUSE_NOTIF_PAUSE = 8,     // vdev notifications: a pause begins,
  WLAN_VDEV_PAUSE_NOTIF_PAUSED = 9,    // it took effect,
  WLAN_VDEV_PAUSE_NOTIF_RESUMED = 10,  // the vdev runs again
  WLAN_VDEV_PAUSE_NODES_PER_VDEV = 16,
  WLAN_VDEV_PAUSE_UT_MODULE = 8,       // unit-test module of the vdev
  WLAN_VDEV_LINK_TIME_UP = 12000,      // a vdev's link time when it comes up
  WLAN_VDEV_ADAPT_TIME_A = 9000,
  WLAN_VDEV_ADAPT_TIME_B = 6000,
};

// Flag word bits (wlan_vdev_pause_state::flag_word).
enum : uint32_t {
  WLAN_VDEV_PZ_PENDING = 1u << 1,       // a lower-MAC or power-save pause awaits its completion
  WLAN_VDEV_PZ_AP_COEX = 1u << 4,       // access points: set by coexistence
  WLAN_VDEV_PZ_TRAFFIC_ADAPT = 1u << 10,
  WLAN_VDEV_PZ_REQ_SHIFT = 16,          // bits 16-18: requester bits
  WLAN_VDEV_PZ_REQ_MASK = 0x7u << 16,
  WLAN_VDEV_PZ_ROAM = 1u << 26,
};
enum : uint16_t { WLAN_VDEV_PZ_PAUSED = 0x4 };        // the 16-bit flag
enum : uint8_t { WLAN_VDEV_PZ_BCN_STOPPED = 0x1 };    // bit 0 of the beacon flag byte

typedef void (*wlan_vdev_pause_cb)(wlan_vdev* vdev, void* arg, uint32_t status);

// A node of a callback list (16 bytes on the 32-bit target).
struct wlan_vdev_pause_cb_node {
  wlan_vdev_pause_cb_node* next;
  wlan_vdev_pause_cb cb;
  void* arg;
  uint32_t module;
};
struct wlan_vdev_pause_cb_list {
  wlan_vdev_pause_cb_node* head;
  wlan_vdev_pause_cb_node* tail;
};

// What the pause keeps per vdev (`wlan_vdev::pz`); `pause_bitmap` itself
// is a field of the vdev.
struct wlan_vdev_pause_state {
  wlan_vdev_pause_cb_list pause_cb_list;
  wlan_vdev_pause_cb_list unpause_cb_list;
  wal_timer pause_timer;
  uint32_t pause_start_time;           // us, the first asynchronous pause of a station
  uint16_t flags;                      // WLAN_VDEV_PZ_PAUSED
  uint32_t flag_word;                  // WLAN_VDEV_PZ_*
  uint8_t bcn_flags;                   // WLAN_VDEV_PZ_BCN_STOPPED
  uint32_t link_time;
  uint32_t adapt_time_a, adapt_time_b;
  uint8_t adapt_count;
  uint32_t traffic_word;               // bit 24 a power-save time b seen; bits 16-23 a running value
  uint8_t timer_ready;
};

// The roaming flag of the vdev's pause flag word: while it is set, a
// station's pause takes the lower-MAC pause instead of station power save's.
// Roaming sets it when it takes a lost connection over and clears it when
// that attempt (or the connection) ends.
void wlan_vdev_set_roam_flag(wlan_vdev* vdev);
void wlan_vdev_clear_roam_flag(wlan_vdev* vdev);

// The station power-save pause record (event 0) and the resume record (event 1).
struct wlan_vdev_ps_record {
  uint32_t code;
  uint32_t time_a, time_b;
  uint32_t status;                     // event 1: the status the requesters hear
  uint32_t word5;
};

