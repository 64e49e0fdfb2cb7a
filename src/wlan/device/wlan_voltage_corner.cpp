// Voltage-corner vote: each MAC asks its lower-MAC power management for the
// supply corner of its most demanding up vdev. A vdev yields a corner code
// (0 to 3 from the lower MAC, 5, 6 for a plain access point, 255 when not
// up); the MAC combines its vdevs' codes, maps the result through table 0
// and sets power-management parameter 1. Re-voted when a vdev of the MAC
// starts, comes up, goes down or stops, when a peer joins or leaves an
// access point, and when a vdev moves between MACs.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_voltage_corner.h"
#include "wlan/power/wal/wal_pm.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_voltage_corner");

namespace {
constexpr uint32_t CORNER_NONE = 255, CORNER_5 = 5, CORNER_AP = 6, CORNER_MAX_WAL = 3;
constexpr uint32_t PM_PARAM_VCORNER = 1;
constexpr uint32_t BSS_PEER_NO_CORNER = 0x2001000;

// The BSS peer's flag bits (the peer module keeps them; none yet).
uint32_t bss_peer_flags(const wlan_vdev*) { return 0; }
}  // namespace

uint32_t wal_get_voltage_corner_bitmap(wlan_vdev* v) {
  // A vdev that is not up needs none.
  if (!(v->state_flags & WLAN_VDEV_ST_UP)) return CORNER_NONE;
  // The vdev's pdev.
  wal_pdev* pdev = v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (!pdev) {
    cmnos_assert("wlan_voltage_corner", "wal_get_voltage_corner_bitmap", __LINE__);
    return CORNER_NONE;
  }
  const uint32_t band_mode = wal_pdev_get_band_mode(pdev), bitmap = wal_pdev_get_voltage_corner_bitmap(pdev);
  uint32_t own = wal_vdev_get_voltage_corner(v->wal);
  WLAN_MSG(MSG_LEGACY_LOW, "voltage corner: band mode %u bitmap %x vdev code %u", band_mode, bitmap, own);
  uint32_t code = CORNER_NONE;
  // An access point (not a P2P GO) takes the AP corner.
  if (v->type == WLAN_VDEV_TYPE_AP && v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO && !v->corner_flag) {
    code = CORNER_AP;
  } else {
    // Else by band mode.
    bool use_own = true;
    if (band_mode <= 3) {
      const uint32_t bits = (bitmap >> (band_mode == 2 ? 0 : 2)) & 3;
      if (bits == 1) {
        const bool exempt = v->type != WLAN_VDEV_TYPE_IBSS && v->type != WLAN_VDEV_TYPE_AP &&
                            (!v->bss_peer || (bss_peer_flags(v) & BSS_PEER_NO_CORNER));
        if (!exempt) code = CORNER_5, use_own = false;
      } else if (bits == 0) {
        WLAN_MSG(MSG_LEGACY_LOW, "voltage corner: band bits 0 for vdev %u", v->id);
      }
    }
    // The vdev's own code, bounded.
    if (use_own) {
      if (own > CORNER_MAX_WAL) {
        WLAN_MSG(MSG_LEGACY_LOW, "voltage corner: vdev %u code %u taken as 0", v->id, own);
        own = 0;
      }
      code = own;
    }
  }
  // Log and return the code.
  WLAN_MSG(MSG_LEGACY_LOW, "voltage corner: vdev %u code %u flags %x", v->id, code, v->state_flags & 3);
  return code;
}

uint32_t wlan_pdev_get_voltage_corner(wlan_dev* d, uint32_t mac) {
  int best = -1;
  bool five = false, six = false;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || v->mac_id != mac) continue;
    const uint32_t c = wal_get_voltage_corner_bitmap(v);
    if (c <= CORNER_MAX_WAL && (int)c > best) best = (int)c;
    five |= c == CORNER_5;
    six |= c == CORNER_AP;
  }
  if (best >= 0) return (uint32_t)best;
  return five ? CORNER_5 : six ? CORNER_AP : CORNER_NONE;
}

void wlan_pdev_vote_voltage_corner(wlan_dev* d, uint32_t mac, uint32_t code) {
  WLAN_MSG(MSG_LEGACY_HIGH, "voltage corner vote: MAC %u code %u", mac, code);
  const uint32_t value = wlan_power_table_lookup(code, 0);
  wal_pdev* pdev = mac < WAL_MAX_MACS ? d->wal_devs[mac] : nullptr;
  const int rc = wal_pm_set_param(pdev, PM_PARAM_VCORNER, value);
  if (rc != 0) WLAN_MSG(MSG_LEGACY_ERROR, "voltage corner vote: MAC %u result %d", mac, rc);
}

void wlan_pdev_update_voltage_corner(wlan_dev* d, uint32_t mac) {
  wlan_pdev_vote_voltage_corner(d, mac, wlan_pdev_get_voltage_corner(d, mac));
}

void wlan_vdev_update_voltage_corner(wlan_vdev* v) { wlan_pdev_update_voltage_corner(v->dev, v->mac_id); }

void wlan_voltage_corner_vdev_evt_handler(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  switch (ev->code) {
    case WLAN_VDEV_EV_START:
    case WLAN_VDEV_EV_UP:
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP: wlan_vdev_update_voltage_corner(v); break;
    case WLAN_VDEV_EV_PEER_ASSOC:
    case WLAN_VDEV_EV_PEER_FREE:
      // ev->arg2 carries the peer's type.
      if (v->type == WLAN_VDEV_TYPE_AP && v->subtype == 0 && ev->arg2 != 1) wlan_vdev_update_voltage_corner(v);
      break;
    case WLAN_VDEV_EV_MIGRATE_BEGIN: WLAN_MSG(MSG_LEGACY_LOW, "voltage corner: vdev %u migrates", v->id); break;
    case WLAN_VDEV_EV_MIGRATE_END:
      wlan_pdev_update_voltage_corner(v->dev, 0);
      if (v->dev->mac_count > 1) wlan_pdev_update_voltage_corner(v->dev, 1);
      break;
    default: break;
  }
}
