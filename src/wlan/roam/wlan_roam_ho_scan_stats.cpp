// The roam statistics event 0xb005, the host's read-out (0xb012) of a
// roaming vdev's statistics ring: per record the trigger, the scanned
// channels, the AP the station was on, the scan, the result, the AP it
// roamed to and every AP the scan saw with its values. The event is built
// in the module's event buffer, which the 0xb009 statistics event shares:
// a buffer still out with an event refuses the read-out.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {

enum : uint32_t {
  WMI_ROAM_SCAN_STATS_EVENTID = 0xb005,
  SS_TAG_FIXED = 0x2e2,
  SS_FIXED_LEN = 8,
  SS_ARRAYS = 13,
  SS_ROOM = 12,                 // the transport's room in front of the payload
  SS_MAX_LEN = 2036,            // what the module's buffer holds
  SS_TAG_U32 = 0x10,            // array of u32
  SS_TAG_FIXED_STRUC = 0x13,    // array of fixed structures without headers
  SS_CHAN_BITS = 192,
};

uint32_t mhz_of(uint32_t c) {
  if (c == 14) return 2484;
  if (c >= 1 && c < 14) return 2407 + 5 * c;
  return 5000 + 5 * c;
}
uint32_t aps_of(const wlan_roam_stats_rec& r) { return r.num_ap > WLAN_ROAM_STATS_APS ? WLAN_ROAM_STATS_APS : r.num_ap; }
// The frequencies of the channels in the record's bitmap, at most its channel count.
uint32_t chans_of(const wlan_roam_stats_rec& r, uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t c = 0; c < SS_CHAN_BITS && c < 32 * WLAN_ROAM_CHAN_BITMAP_WORDS && n < r.num_chan; ++c)
    if (r.chan_bitmap[c / 32] & (1u << (c % 32))) {
      if (out) out[n] = mhz_of(c);
      ++n;
    }
  return n;
}
// A MAC address as the host reads it: two words, the low four bytes then the last two.
void put_mac(wmi_tlv_writer& w, const uint8_t* mac) {
  w.u32((uint32_t)mac[0] | mac[1] << 8 | mac[2] << 16 | (uint32_t)mac[3] << 24);
  w.u32((uint32_t)mac[4] | mac[5] << 8);
}

// Which records the read-out carries: `first` and `n`, oldest first.
void pick(const wlan_roam_stats& s, uint32_t* first, uint32_t* n) {
  uint32_t used = 0;
  for (const wlan_roam_stats_rec& r : s.rec) used += r.in_use != 0;
  *first = 0;
  *n = 0;
  if (used == 0) return;
  if (used == s.idx) {
    // The ring has not wrapped and the current slot is still empty.
    *n = used;
    return;
  }
  if (used == WLAN_ROAM_STATS_RECS) {
    // Wrapped: the oldest is the current slot, or the one after it while
    // the current record is still being filled.
    *first = s.open ? (s.idx + 1u) % WLAN_ROAM_STATS_RECS : s.idx;
    *n = s.open ? used - 1 : used;
    return;
  }
  // Not wrapped, the current record open: the records before it.
  *n = s.idx < used ? s.idx : used;
}

uint32_t event_len(const wlan_roam_stats& s, uint32_t first, uint32_t n) {
  uint32_t len = 4 + SS_FIXED_LEN + 4 * SS_ARRAYS;
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = s.rec[(first + k) % WLAN_ROAM_STATS_RECS];
    len += 48 + 4 * chans_of(r, nullptr) + 20 * (aps_of(r) + 1);
  }
  return len;
}

uint32_t build(const wlan_roam_stats& s, uint32_t vdev_id, uint32_t first, uint32_t n, uint8_t* p, uint32_t len) {
  auto rec = [&](uint32_t k) -> const wlan_roam_stats_rec& { return s.rec[(first + k) % WLAN_ROAM_STATS_RECS]; };
  uint32_t chans = 0, aps = 0;
  for (uint32_t k = 0; k < n; ++k) {
    chans += chans_of(rec(k), nullptr);
    aps += aps_of(rec(k)) + 1;
  }
  wmi_tlv_writer w = {p, len};
  w.tlv(SS_TAG_FIXED, SS_FIXED_LEN);
  w.u32(vdev_id);
  w.u32(n);
  w.tlv(SS_TAG_U32, 4 * n);
  for (uint32_t k = 0; k < n; ++k) w.u32(rec(k).trigger_reason);
  w.tlv(SS_TAG_FIXED_STRUC, 8 * n);
  for (uint32_t k = 0; k < n; ++k) {
    w.u32(rec(k).trigger_value);
    w.u32(rec(k).trig_rssi);
  }
  w.tlv(SS_TAG_U32, 4 * n);
  for (uint32_t k = 0; k < n; ++k) w.u32(chans_of(rec(k), nullptr));
  w.tlv(SS_TAG_U32, 4 * chans);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t f[SS_CHAN_BITS];
    const uint32_t c = chans_of(rec(k), f);
    for (uint32_t i = 0; i < c; ++i) w.u32(f[i]);
  }
  w.tlv(SS_TAG_FIXED_STRUC, 8 * n);
  for (uint32_t k = 0; k < n; ++k) put_mac(w, rec(k).conn.bssid);
  w.tlv(SS_TAG_U32, 4 * n);
  for (uint32_t k = 0; k < n; ++k) w.u32(rec(k).scan_type);
  w.tlv(SS_TAG_FIXED_STRUC, 8 * n);
  for (uint32_t k = 0; k < n; ++k) {
    w.u32(rec(k).result);
    w.u32(rec(k).fail_reason);
  }
  w.tlv(SS_TAG_U32, 4 * n);
  for (uint32_t k = 0; k < n; ++k) w.u32(aps_of(rec(k)) + 1);
  // The AP roamed to: the scanned AP the handoff connected to, else none.
  w.tlv(SS_TAG_FIXED_STRUC, 8 * n);
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = rec(k);
    const uint8_t none[6] = {};
    const uint8_t* to = none;
    for (uint32_t i = 0; i < aps_of(r); ++i)
      if (r.ap[i].type == WLAN_ROAM_STATS_AP_CONNECTED) to = r.ap[i].bssid;
    put_mac(w, to);
  }
  w.tlv(SS_TAG_FIXED_STRUC, 8 * aps);
  for (uint32_t k = 0; k < n; ++k) {
    put_mac(w, rec(k).conn.bssid);
    for (uint32_t i = 0; i < aps_of(rec(k)); ++i) put_mac(w, rec(k).ap[i].bssid);
  }
  // Per AP three values: the current AP's RSSI, channel and load; a
  // candidate's total, RSSI and congestion scores.
  for (uint32_t v = 0; v < 3; ++v) {
    w.tlv(SS_TAG_U32, 4 * aps);
    for (uint32_t k = 0; k < n; ++k) {
      const wlan_roam_stats_rec& r = rec(k);
      w.u32(v == 0 ? r.conn.rssi_mag : v == 1 ? r.conn.freq : r.conn.cong_pcnt);
      for (uint32_t i = 0; i < aps_of(r); ++i)
        w.u32(v == 0 ? r.ap[i].score : v == 1 ? r.ap[i].rssi_score : r.ap[i].cong_score);
    }
  }
  return w.off;
}

void scan_stats_released(void*) { wlan_roam_stats_buf_set_busy(0); }

}  // namespace

void wlan_roam_send_scan_stats_event(wlan_roam_vdev* r) {
  wlan_roam_module* m = r ? r->module : nullptr;
  const wlan_roam_stats* s = wlan_roam_stats_of(r);
  if (!m || !m->scratch || !s || !r->vdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SCAN_STATS no roam context or statistics for the vdev");
    return;
  }
  if (!r->profile.offload_enabled) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_STATS roaming disabled on vdev %u", r->vdev->id);
    return;
  }
  if (wlan_roam_stats_buf_busy()) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_STATS event buffer still held, vdev %u", r->vdev->id);
    return;
  }
  uint32_t first = 0, n = 0;
  pick(*s, &first, &n);
  const uint32_t len = event_len(*s, first, n);
  if (len > SS_MAX_LEN || len > m->scratch_len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SCAN_STATS event of %u bytes exceeds %u", len, SS_MAX_LEN);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SCAN_STATS event allocation failed");
    return;
  }
  uint8_t* payload = m->scratch + SS_ROOM;
  const uint32_t built = build(*s, r->vdev->id, first, n, payload, len);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_STATS vdev %u records %u from %u, %u bytes", r->vdev->id, n, first, built);
  wlan_roam_stats_buf_set_busy(1);
  wmi_event_set_class0(ev, payload, scan_stats_released, r);
  (void)wmi_event_send_or_free(ev, WMI_ROAM_SCAN_STATS_EVENTID, built);
}
