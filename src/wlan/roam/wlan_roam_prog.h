// The progressive roam-scan threshold of a station vdev (state kept in its
// roam context). See wlan_roam_prog.cpp.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;
struct wlan_scan_event;

enum : uint32_t {
  WLAN_ROAM_PROG_SCALE = 1024,     // the threshold is kept in 1/1024 RSSI units
  WLAN_ROAM_PROG_FALL_SOCIAL = 236,  // per step on 2412, 2437 and 2462 MHz
  WLAN_ROAM_PROG_FALL_OTHER = 11,    // per step on every other channel
  WLAN_ROAM_PROG_RSSI_MAX = 127,     // the host's pair is refused above this
};

// The host's pair (a, b) as stored: start b x 1024, step b - a, floor a;
// and the state of the running roam scan.
struct wlan_roam_prog_ctx {
  uint32_t start;        // x 1024
  uint32_t step;
  uint32_t floor;        // RSSI units
  uint8_t configured;    // the host's pair has b > a
  uint8_t enabled;       // on for the running roam scan
  uint32_t cur;          // the current threshold x 1024
  uint32_t best;         // the best candidate RSSI of the scan x 1024
};

// 0xb002's progressive-scan pair (a, b): enabled when b > a; a value above
// 127 refuses the pair (logged) and leaves the mechanism off.
void wlan_roam_prog_config(wlan_roam_vdev* r, uint32_t a, uint32_t b);
// A roam scan is queued: the threshold starts again from b x 1024 and is
// on when the host configured it; no candidate is known yet.
void wlan_roam_prog_scan_start(wlan_roam_vdev* r);
// An eligible candidate of the running scan with `rssi` (RSSI units).
void wlan_roam_prog_candidate(wlan_roam_vdev* r, uint32_t rssi);
// A channel of the running roam scan is finished (`mhz`): the threshold
// falls; 1 when the scan was ended because the best candidate reached it,
// else 0.
uint32_t wlan_roam_prog_chan_done(wlan_roam_vdev* r, uint32_t mhz);
// Whether a scan event says that a channel of the scan is finished (the
// frequency in its channel word).
bool wlan_roam_prog_is_chan_done(const wlan_scan_event* ev);
