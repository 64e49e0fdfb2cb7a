// The progressive roam-scan threshold.
//
// A roam scan that has already heard a good candidate need not visit every
// channel of its list. The host gives a pair of RSSI values (a, b), b > a:
// at the start of each roam scan a threshold starts at b and, each time
// the scan finishes a channel, falls by (b - a) x 236/1024 on the three
// 2.4 GHz social channels (2412, 2437, 2462 MHz) and by (b - a) x 11/1024 on
// every other channel, never below a. Once the best eligible candidate the
// scan has saved is at or above the threshold, the scan is removed from the
// scheduler at once: its completion then hands that candidate on as any
// roam scan's would. A threshold that falls to the roam threshold switches
// the mechanism off for the rest of the scan: the scan then ends as usual.
//
// Everything runs on "WLAN RT" (the 0xb002 command, the roam scan's start,
// its candidates and its scan events).
#include "wlan/roam/wlan_roam_prog.h"

#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  FREQ_CH1 = 2412, FREQ_CH6 = 2437, FREQ_CH11 = 2462,
  // Event word: the class in the high byte, a channel-finished event is class 1 with type 0.
  EVT_CLASS_SHIFT = 24, EVT_CLASS_CHAN_DONE = 1,
  REM_MATCH_SHIFT = 24,  // the match kind of a removal sits in the top byte
};
bool social(uint32_t mhz) { return mhz == FREQ_CH1 || mhz == FREQ_CH6 || mhz == FREQ_CH11; }
uint32_t vdev_id(const wlan_roam_vdev* r) { return wlan_roam_vdev_id_of(r); }
// Why the mechanism stops: 1 the roam threshold, 2 a candidate at the threshold.
enum : uint32_t { OFF_ROAM_THRESH = 1, OFF_CANDIDATE = 2 };
void switch_off(wlan_roam_vdev* r, uint32_t mhz, uint32_t why) {
  r->prog.enabled = 0;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_PROG_SCAN vdev %d off (roam thresh 1/candidate 2: %d) chan %d MHz thresh = -%d dBm", vdev_id(r), why, mhz,
           wlan_roam_rssi_dbm_mag(r->prog.cur / WLAN_ROAM_PROG_SCALE));
}
}  // namespace

void wlan_roam_prog_config(wlan_roam_vdev* r, uint32_t a, uint32_t b) {
  if (!r) return;
  wlan_roam_prog_ctx& p = r->prog;
  p.configured = 0;
  p.enabled = 0;
  if (a > WLAN_ROAM_PROG_RSSI_MAX || b > WLAN_ROAM_PROG_RSSI_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PROG_SCAN vdev %d pair (%u, %u) out of range: off", vdev_id(r), a, b);
    return;
  }
  if (b <= a) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_PROG_SCAN vdev %d pair (%u, %u): off", vdev_id(r), a, b);
    return;
  }
  p.start = b * WLAN_ROAM_PROG_SCALE;
  p.step = b - a;
  p.floor = a;
  p.configured = 1;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_PROG_SCAN vdev %d start = -%d dBm floor = -%d dBm step = %d", vdev_id(r),
           wlan_roam_rssi_dbm_mag(b), wlan_roam_rssi_dbm_mag(a), p.step);
}

void wlan_roam_prog_scan_start(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_prog_ctx& p = r->prog;
  p.cur = p.start;
  p.best = 0;
  p.enabled = p.configured;
}

void wlan_roam_prog_candidate(wlan_roam_vdev* r, uint32_t rssi) {
  if (!r || rssi > WLAN_ROAM_PROG_RSSI_MAX) return;
  const uint32_t v = rssi * WLAN_ROAM_PROG_SCALE;
  if (v > r->prog.best) r->prog.best = v;
}

uint32_t wlan_roam_prog_chan_done(wlan_roam_vdev* r, uint32_t mhz) {
  if (!r || !r->prog.enabled) return 0;
  wlan_roam_prog_ctx& p = r->prog;
  const uint32_t fall = p.step * (social(mhz) ? WLAN_ROAM_PROG_FALL_SOCIAL : WLAN_ROAM_PROG_FALL_OTHER);
  const uint32_t floor = p.floor * WLAN_ROAM_PROG_SCALE;
  p.cur = p.cur >= floor + fall ? p.cur - fall : floor;
  if (r->rssi_thresh * WLAN_ROAM_PROG_SCALE >= p.cur) {
    switch_off(r, mhz, OFF_ROAM_THRESH);
    return 0;
  }
  if (p.cur > p.best) return 0;
  switch_off(r, mhz, OFF_CANDIDATE);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PROG_SCAN vdev %d candidate at -%d dBm: scan 0x%x ends", vdev_id(r),
           wlan_roam_rssi_dbm_mag(p.best / WLAN_ROAM_PROG_SCALE), r->scan_id);
  // The scan's completion (reason removed) hands the candidate on.
  auto* sch = r->module ? static_cast<wlan_scan_sch_ctxt*>(r->module->scan_sch) : nullptr;
  if (sch)
    (void)wlan_scan_sch_rem(sch, vdev_id(r), WLAN_SCAN_REQUESTER_ROAM, WLAN_SCAN_REM_SCAN_ID << REM_MATCH_SHIFT,
                            r->scan_id);
  return 1;
}

bool wlan_roam_prog_is_chan_done(const wlan_scan_event* ev) {
  if (!ev) return false;
  if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT) return ev->chan_freq != 0;
  return (ev->type & 0xffffff) == 0 && (ev->type >> EVT_CLASS_SHIFT) == EVT_CLASS_CHAN_DONE && ev->chan_freq != 0;
}
