// Reads the power-management arbiters the way a test needs them: how many
// requesters hold the radio awake over both MACs, and whether one does.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"
#include "wlan/power/wlan_pm_arbiter.h"

// The device's start-up vote of each MAC (id 33, MAC-wide) is not counted.
inline int32_t pm_arbiter_holders() {
  int32_t n = 0;
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac)
    if (const wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac))
      for (const wlan_pm_requester* r = a->holders; r; r = r->next)
        if (r->id != WLAN_PM_REQ_FLOW_CTRL || r->owner != WLAN_PM_ARBITER_OWNER_MAC) ++n;
  return n;
}
inline int32_t pm_arbiter_requesters() {
  int32_t n = 0;
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac)
    if (const wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac)) {
      for (const wlan_pm_requester* r = a->holders; r; r = r->next) ++n;
      for (const wlan_pm_requester* r = a->others; r; r = r->next) ++n;
    }
  return n;
}
inline bool pm_arbiter_holds_awake(const void* req) {
  const wlan_pm_requester* r = static_cast<const wlan_pm_requester*>(req);
  return r && r->arbiter && (r->flags & WLAN_PM_REQUESTER_HOLDING);
}

// Puts MAC `mac` into `state` through its arbiter, as the votes would: 1
// releases every holder, 2 holds the test's own requester (id 120). Runs on
// the arbiter's thread.
inline void pm_arbiter_drive_mac(uint32_t mac, uint32_t state) {
  wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac);
  if (!a) return;
  static void* own[WAL_MAX_MACS];
  if (state == WLAN_PM_ARBITER_STATE_SLEEP) {
    while (a->holders) wlan_pm_arbiter_request(a, a->holders, WLAN_PM_ALLOW_SLEEP);
    return;
  }
  if (!own[mac] || static_cast<wlan_pm_requester*>(own[mac])->arbiter != a)
    own[mac] = wlan_pm_arbiter_create_instance(a, 120, WLAN_PM_ARBITER_OWNER_MAC);
  if (own[mac]) wlan_pm_arbiter_request(a, own[mac], WLAN_PM_HOLD_AWAKE);
}
