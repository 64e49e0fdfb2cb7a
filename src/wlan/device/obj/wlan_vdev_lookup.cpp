// Lookups over the device's vdev slots (by type, by MAC, the station's
// channel, concurrency), the vdev view of the device-wide commands, the
// addresses a vdev keeps and the DPD calibration times of its channel.
// Everything runs on the thread that owns the vdevs ("WLAN RT").
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev_misc");

namespace {
constexpr uint32_t WLAN_VDEV_MHZ_LOW_BAND = 3000;  // below: 2.4 GHz
// The design's "active" flag of a vdev (its "up" flag is wlan_vdev_in_use_started).
bool vdev_active(const wlan_vdev* v) { return wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP); }

bool all_zero(const uint8_t* a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i]) return false;
  return true;
}
}  // namespace

// ---- lookups -----------------------------------------------------------------------------

bool wlan_vdev_pdev_view_get(wlan_dev* d, uint32_t i, wlan_vdev_pdev_view* out) {
  if (!d || !out || i >= wlan_dev_vdev_slots(d) || !wlan_vdev_in_use(d->vdevs[i])) return false;
  wlan_vdev* v = d->vdevs[i];
  *out = {};
  out->vdev = v;
  out->id = v->id;
  out->type = v->type;
  out->subtype = v->subtype;
  out->mac_id = v->mac_id;
  out->started = (v->state_flags & WLAN_VDEV_ST_STARTED) != 0;
  out->up = (v->state_flags & WLAN_VDEV_ST_UP) != 0;
  // The beacon timing of an up vdev: a beaconing vdev (access point, group
  // owner) from its next target beacon and its TSF, the others from the
  // beacon interval (TU, 1024 us).
  if (out->up && v->wal) {
    if (v->type == WLAN_VDEV_TYPE_AP || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) {
      const uint64_t tsf = wal_vdev_get_tsf64(v->wal);
      out->next_tbtt_us = v->wal->next_tbtt > tsf ? (uint32_t)(v->wal->next_tbtt - tsf) : 0;
    } else if (v->bintval) {
      out->next_tbtt_us = wlan_vdev_get_time_to_next_tbtt(v, (uint32_t)v->bintval * 1024u);
    }
  }
  return true;
}

wlan_vdev* wlan_pdev_find_sta_vdev(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i)
    if (wlan_vdev_in_use(d->vdevs[i]) && d->vdevs[i]->type == WLAN_VDEV_TYPE_STA) return d->vdevs[i];
  return nullptr;
}

wlan_vdev* wlan_vdev_find_vdev_by_type_subtype_possiblemacid(wlan_dev* d, uint8_t type, uint8_t subtype,
                                                             uint8_t mac_id) {
  A_ASSERT(d);
  wlan_vdev* last = nullptr;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use(v) || v->type != type || v->subtype != subtype) continue;
    if (v->mac_id == mac_id) return v;
    last = v;
  }
  return last;
}

int wlan_vdev_is_sap_vdev_present(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use_started(v) && v->type == WLAN_VDEV_TYPE_AP && v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO) return 1;
  }
  return 0;
}

int wlan_vdev_is_p2p_vdev_present(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use_started(v) && (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO)) return 1;
  }
  return 0;
}

uint32_t wlan_vdev_get_sta_channel(wlan_dev* d) {
  A_ASSERT(d);
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (vdev_active(v) && v->type == WLAN_VDEV_TYPE_STA) return v->chan ? v->chan->mhz : 0;
  }
  return 0;
}

int wlan_pdev_is_concurrency_active(wlan_vdev* self) {
  if (!self || !self->dev) return 0;
  wlan_dev* d = self->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use_started(v)) continue;
    if (!(v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE && v->id == self->id)) return 1;
  }
  return (d->nan_concurrency & 0x80) ? 1 : 0;
}

uint32_t wlan_vdev_get_time_to_next_tbtt(wlan_vdev* v, uint32_t interval) {
  // A beacon interval of 0 (from the host or an access point's beacon) has
  // no next TBTT.
  if (!v || !v->wal || interval == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "time to next TBTT: vdev %u interval %u refused", v ? v->id : 0xff, interval);
    return 0;
  }
  const uint64_t tsf = wal_vdev_get_tsf64(v->wal);
  return interval - (uint32_t)(tsf % interval);
}

// The started vdevs of the device (the vdev-to-MAC records of the
// hardware-mode events are sized by it).
int wlan_pdev_get_up_vdev_count(wlan_dev* d) {
  int n = 0;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (d->vdevs[i] && !wlan_vdev_is_free(d->vdevs[i]) && (d->vdevs[i]->state_flags & WLAN_VDEV_ST_STARTED)) ++n;
  return n;
}

// The MAC that serves `mhz` under the current hardware mode (the device's
// 2.4 GHz and 5 GHz MACs); MAC 0 when the band has none.
uint32_t wlan_vdev_chan_to_mac(wlan_vdev* v, uint32_t mhz) {
  const wlan_dev* d = v->dev;
  const uint32_t mac = mhz < WLAN_VDEV_MHZ_LOW_BAND ? d->mac_2g : d->mac_5g;
  return mac < d->mac_count ? mac : 0;
}

// ---- addresses -----------------------------------------------------------------------------

void wlan_vdev_set_ipv4_addr(wlan_vdev* v, const uint8_t* a) {
  if (vdev_active(v) && a) memcpy(v->misc.ipv4_addr, a, 4);
}
void wlan_vdev_set_ipv6_addr(wlan_vdev* v, const uint8_t* a) {
  if (vdev_active(v) && a) memcpy(v->misc.ipv6_addr, a, 16);
}
const uint8_t* wlan_vdev_get_ipv4_addr(wlan_vdev* v) {
  return vdev_active(v) && !all_zero(v->misc.ipv4_addr, 4) ? v->misc.ipv4_addr : nullptr;
}
const uint8_t* wlan_vdev_get_ipv6_addr(wlan_vdev* v) {
  return vdev_active(v) && !all_zero(v->misc.ipv6_addr, 16) ? v->misc.ipv6_addr : nullptr;
}

// ---- DPD calibration time ----------------------------------------------------------------

uint32_t wlan_vdev_get_dpd_cal_extra_time(wlan_vdev* v) {
  A_ASSERT(v);
  if (v->type == WLAN_VDEV_TYPE_STA) return WLAN_DPD_EXTRA_US;
  if (v->type != WLAN_VDEV_TYPE_AP || !v->chan) return 0;
  const wlan_vdev* partners[2] = {v->misc.bcn_partner_a, v->misc.bcn_partner_b};
  for (const wlan_vdev* p : partners)
    if (p && p->chan && p->chan->mhz == v->chan->mhz) return WLAN_DPD_EXTRA_US;
  return 0;
}

uint32_t wlan_vdev_get_max_dpd_cal_time(wlan_vdev* v) {
  A_ASSERT(v && v->chan);
  return ((v->chan->flags & WLAN_CHAN_F_RADAR) ? WLAN_DPD_RADAR_US : WLAN_DPD_US) + wlan_vdev_get_dpd_cal_extra_time(v);
}
